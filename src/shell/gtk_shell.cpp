/*
 * Runs the GTK side of the application: creates the startup window and its web view, connects page
 * events and the command bridge to them, and stays in the main loop until the window is destroyed.
 * platform() has to be called before run(), which attaches the window to the platform made there,
 * and claim_instance() supplies the instance that run() releases on a restart. Signal callbacks
 * share one RunningShell held on the stack of run(). Application setup runs inside the loop, ahead
 * of the messages of the page.
 */
#include "shell/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

#include "shell/deep_link_plugin.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_events.hpp"
#include "shell/save_dialog.hpp"
#include "shell/screen_capture.hpp"
#include "shell/shell_window.hpp"
#include "shell/user_directories.hpp"
#include "shell/web_process_deaths.hpp"
#include "shell/web_view.hpp"

namespace ventrel_lib::shell {

namespace {

// Gives the application its data directory, its windows and a way to send events to the page. One
// mutex covers the window map and the event pointer, so a lookup or an emission sees attach()
// either done or not begun.
class GtkPlatform final : public app_context::AppPlatform {
public:
    explicit GtkPlatform(std::string identifier) : identifier_(std::move(identifier)) {}

    Result<std::filesystem::path> application_data_directory() const override {
        return user_application_data_directory(identifier_);
    }

    std::shared_ptr<app_context::AppWindow> window(std::string_view label) const override {
        std::lock_guard guard(mutex_);
        auto found = windows_.find(std::string(label));
        // The caller receives a shared_ptr of its own, so the window object outlives the lock. An
        // unknown label, or a call before attach(), gives null.
        return found == windows_.end() ? nullptr : found->second;
    }

    void emit_to_page(std::string event, nlohmann::json payload) override {
        std::lock_guard guard(mutex_);
        // Events sent before attach() are dropped, not queued. The emission happens under the
        // lock, and std::mutex is not recursive: PageEvents::emit() must not call back into this
        // object.
        if (page_events_ != nullptr) page_events_->emit(std::move(event), std::move(payload));
    }

    void attach(const std::string& label, std::shared_ptr<ShellWindow> window, PageEvents* events) {
        std::lock_guard guard(mutex_);
        windows_[label] = std::move(window);
        // Not owned here: the PageEvents object belongs to the RunningShell of run(). A later
        // attach() adds its window to the map but replaces this pointer.
        page_events_ = events;
    }

private:
    std::string identifier_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<app_context::AppWindow>> windows_;
    PageEvents* page_events_ = nullptr;
};

// Returns a reference to the pointer itself, so that platform() can set it and run() can read it
// back as a GtkPlatform, the type that has attach().
std::shared_ptr<GtkPlatform>& current_platform() {
    static std::shared_ptr<GtkPlatform> platform;
    return platform;
}

std::string current_directory() {
    std::error_code ignored;
    // This overload reports an error instead of throwing: if the directory has been deleted, the
    // result is an empty string and the launch goes on.
    return std::filesystem::current_path(ignored).string();
}

std::vector<std::string> deep_links_in(const std::vector<std::string>& args) {
    std::vector<std::string> urls;
    for (const auto& arg : args) {
        // Each link is kept whole, prefix included, in the order given. The match is
        // case-sensitive: {"--x", "ventrel:a"} gives {"ventrel:a"}, while "Ventrel:a" is left out.
        if (arg.starts_with(DEEP_LINK_SCHEME_PREFIX)) urls.push_back(arg);
    }
    return urls;
}

// Le rôle du greffon des liens profonds : les URL « ventrel: » d'un lancement deviennent
// l'événement de l'application.
void announce_deep_links(const app_context::AppHandle& app, const std::vector<std::string>& args) {
    const auto urls = deep_links_in(args);
    // Un argument de la ligne de commande n'est pas forcément de l'UTF-8 : octets fautifs remplacés.
    if (!urls.empty()) {
        app.events().emit(DEEP_LINK_NEW_URL_EVENT,
                          nlohmann::json(urls).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

// Chemin du binaire lu au lancement : après une mise à jour, /proc/self/exe nomme l'ancien
// fichier, effacé (« … (deleted) »), alors que le redémarrage doit lancer le nouveau.
const std::string& launched_executable() {
    static const std::string path = [] {
        char executable[4096];
        // readlink() writes no final NUL, so the string is built from the returned length. On
        // failure the link itself serves as the path.
        const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
        return length > 0 ? std::string(executable, static_cast<std::size_t>(length)) : std::string("/proc/self/exe");
    }();
    return path;
}

// Relance le programme avec les mêmes arguments, après avoir libéré la prise d'instance unique.
Status restart_process(SingleInstance& instance, const ShellOptions& options, ShellWindow& window) {
    std::vector<std::string> args = {launched_executable()};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete before this loop and stay
    // unchanged until the process has been launched.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // La prise d'instance unique est libérée avant le lancement : la nouvelle instance la prend.
    instance.release();
    GError* error = nullptr;
    // G_SPAWN_DEFAULT does not search PATH, so the first argument has to be a path to the binary,
    // which launched_executable() provides.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        // The message is copied before g_error_free() releases the text it comes from.
        std::string message = std::string("redémarrage impossible: ") + error->message;
        g_error_free(error);
        std::cerr << "[shell] " << message << std::endl;
        return fail(std::move(message));
    }
    window.close();
    return success();
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "plantage";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "mémoire dépassée";
        default: return "arrêt demandé";
    }
}

// La page est morte avec son processus : le message vient de GTK, avec un seul choix.
void show_dead_page_message(ShellWindow& window) {
    window.reveal();
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    // The texts go through "%s" because GTK treats these parameters as printf formats. No standard
    // button is requested, which leaves the one added below.
    GtkWidget* dialog = gtk_message_dialog_new(window.gtk(), flags, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                               "L'affichage de Ventrel s'est arrêté deux fois en moins d'une minute.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             "Quittez l'application puis relancez-la. Vos données enregistrées "
                                             "sont conservées.");
    gtk_window_set_title(GTK_WINDOW(dialog), "Ventrel");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Quitter", GTK_RESPONSE_CLOSE);
    // La boîte modale d'abord : tant qu'elle tient la saisie, GTK ignore la fermeture de la fenêtre.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer main_window) {
                         // The response code is not read, so closing the box by other means than
                         // its button ends the application too.
                         gtk_widget_destroy(GTK_WIDGET(self));
                         gtk_window_close(GTK_WINDOW(main_window));
                     }),
                     window.gtk());
    // Shown without a nested gtk_dialog_run() loop: the function returns at once and the answer
    // arrives later through the "response" signal.
    gtk_widget_show(dialog);
}

// State that the callbacks reach through a plain pointer; the references point to the arguments of
// run(). Declaration order matters: members are destroyed in reverse, so the bridge goes before
// the events and the window it was given references to.
struct RunningShell {
    const app_context::AppConfig& config;
    const app_context::AppHandle& app;
    const ShellOptions& options;
    ShellHooks hooks;
    SingleInstance& instance;
    WebProcessDeaths deaths;
    std::shared_ptr<ShellWindow> window;
    std::unique_ptr<PageEvents> events;
    std::unique_ptr<PageBridge> bridge;
    std::string page_url;
};

}  // namespace

// Each call replaces the current platform, and run() attaches its window to the latest one.
std::shared_ptr<app_context::AppPlatform> GtkShell::platform(const std::string& identifier) {
    current_platform() = std::make_shared<GtkPlatform>(identifier);
    return current_platform();
}

bool GtkShell::has_display() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        // One variable is enough, and one set to an empty text counts as absent. This only reads
        // the environment; init() is what tries to reach the display.
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

Status GtkShell::init() {
    // gtk_init_check() returns false when no display can be opened, where gtk_init() would end the
    // process.
    if (!gtk_init_check(nullptr, nullptr)) return fail("affichage graphique injoignable");
    return success();
}

// There are three results to tell apart: a failure, a success holding an instance (this launch
// goes on), and a success holding a null pointer (the launch was handed over and this process has
// nothing more to run).
Result<std::unique_ptr<SingleInstance>> GtkShell::claim_instance(
    const app_context::AppHandle& app, const ShellOptions& options,
    std::function<void(const LaunchNotice&)> on_second_launch) {
    auto directory = app.application_data_directory();
    if (!directory) return fail(directory.error());
    auto instance = std::make_unique<SingleInstance>(*directory);
    const LaunchNotice own_launch{options.args, current_directory()};
    const auto claimed =
        instance->claim(own_launch, [app, on_second_launch = std::move(on_second_launch)](LaunchNotice notice) {
            // The lambda owns copies of app and of the hook, so a notice arriving after this
            // function has returned does not depend on its parameters. Links are announced before
            // the hook is called.
            announce_deep_links(app, notice.args);
            on_second_launch(notice);
        });
    if (claimed == SingleInstance::Outcome::HandedOver) return std::unique_ptr<SingleInstance>();
    return instance;
}

int GtkShell::run(const app_context::AppConfig& config, const app_context::AppHandle& app, const ShellOptions& options,
                  SingleInstance& instance, ShellHooks hooks) {
    RunningShell shell{config, app, options, std::move(hooks), instance, {}, nullptr, nullptr, nullptr, {}};
    // The result is ignored on purpose: the first call fixes the path now, before an update can
    // replace the binary.
    launched_executable();

    // La fenêtre que l'enregistrement fait créer au démarrage (l'application n'en a qu'une).
    const auto created = std::ranges::find_if(config.windows, &app_context::WindowRecord::create_at_startup);
    // Only the first record marked for startup is used; with none, run() ends before any GTK
    // object is created.
    if (created == config.windows.end()) {
        std::cerr << "ventrel: aucune fenêtre à créer au démarrage" << std::endl;
        return EXIT_FAILURE;
    }
    const app_context::WindowRecord& record = *created;
    shell.page_url = record.url;
    const WebViewParts parts = create_web_view(record, options.automation);
    shell.window = std::make_shared<ShellWindow>(record, parts.view);
    shell.events = std::make_unique<PageEvents>(parts.view);
    // Built after the window and the events, which are dereferenced here. The restart callback
    // captures shell by reference; that holds because shell stays on this stack frame until
    // gtk_main() returns.
    shell.bridge = std::make_unique<PageBridge>(
        parts.content, parts.view, app,
        BuiltinServices{*shell.window, *shell.events, config,
                        [&shell] { return restart_process(shell.instance, shell.options, *shell.window); }},
        shell.hooks.dispatch);
    // Attached before the loop starts, so that hooks.setup() already finds the window by its label
    // and its events have somewhere to go.
    current_platform()->attach(record.label, shell.window, shell.events.get());
    // Both services are registered ahead of the loop as well, and are therefore in place when
    // setup runs.
    app.state().manage<app_context::SaveDialog>(make_save_dialog(shell.window->gtk()));
    app.state().manage<app_context::ScreenCapture>(make_screen_capture(parts.view));

    // Destroying the window is what ends gtk_main() and lets run() return.
    g_signal_connect(shell.window->gtk(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // window.close() de la page, ou fin de session d'automatisation.
    g_signal_connect(parts.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                         // gtk_window_close() acts like the close button of the window, so this
                         // path and a close by the user go through the same handling.
                         gtk_window_close(GTK_WINDOW(window));
                     }),
                     shell.window->gtk());
    // Un nouveau document repart sans auditeurs d'événements.
    g_signal_connect(parts.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         // Only the start of a load clears the listeners. Doing it at a later
                         // stage could drop those that the new document has just registered.
                         if (event == WEBKIT_LOAD_STARTED) static_cast<PageEvents*>(data)->forget_all();
                     }),
                     shell.events.get());
    // Sans réaction, la fenêtre resterait figée sur la dernière image de la page morte.
    g_signal_connect(parts.view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
                         auto* running = static_cast<RunningShell*>(data);
                         const auto reaction = running->deaths.on_death(WebProcessDeaths::Clock::now());
                         // A reload is not the answer to every death: a page that kills its
                         // process at each load would otherwise be reloaded without end.
                         if (reaction == WebProcessDeaths::Reaction::Reload) {
                             std::cerr << "[shell] processus web arrêté (" << termination_text(reason)
                                       << ") : page rechargée" << std::endl;
                             // Goes back to the startup address of the window, not to where the
                             // page had got to.
                             load_app_page(view, running->page_url.c_str());
                             return;
                         }
                         std::cerr << "[shell] processus web arrêté (" << termination_text(reason)
                                   << ") une seconde fois en moins d'une minute : message affiché" << std::endl;
                         show_dead_page_message(*running->window);
                     }),
                     &shell);

    // The source waits for gtk_main(), then runs on the main thread ahead of sources of lower
    // priority.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* running = static_cast<RunningShell*>(data);
            if (auto ready = running->hooks.setup(); !ready) {
                std::cerr << "ventrel: échec de la mise en place: " << ready.error() << std::endl;
                // Ends the process from inside the loop; run() does not return in this case.
                std::exit(EXIT_FAILURE);
            }
            // Comes after setup, so that a listener registered there on the application events
            // hears the links of this first launch.
            announce_deep_links(running->app, running->options.args);
            // Removes the source, so setup runs once.
            return G_SOURCE_REMOVE;
        },
        &shell, nullptr);

    // Le processus web démarre pendant la mise en place : la page ne peut rien demander avant
    // qu'elle finisse, ses messages passant par la même boucle, après cette source prioritaire.
    load_app_page(parts.view, record.url.c_str());
    gtk_main();
    return EXIT_SUCCESS;
}

}  // namespace ventrel_lib::shell

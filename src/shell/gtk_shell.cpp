#include "shell/gtk_shell.hpp"

#include "shell/user_directories.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ventrel_lib::shell {

namespace {

// Exécute `action` sur le fil principal (GTK n'est touché que là).
void on_main_thread(std::function<void()> action) {
    auto* boxed = new std::function<void()>(std::move(action));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class GtkAppWindow final : public AppWindow {
public:
    explicit GtkAppWindow(GtkWindow* window) : window_(window) {}
    Status unminimize() override {
        on_main_thread([w = window_] { gtk_window_deiconify(w); });
        return success();
    }
    Status show() override {
        on_main_thread([w = window_] { gtk_widget_show_all(GTK_WIDGET(w)); });
        return success();
    }
    Status focus() override {
        on_main_thread([w = window_] { gtk_window_present(w); });
        return success();
    }

private:
    GtkWindow* window_;
};

class GtkPlatform final : public AppPlatform {
public:
    explicit GtkPlatform(std::string identifier) : identifier_(std::move(identifier)) {}

    Result<std::filesystem::path> application_data_directory() const override {
        return user_application_data_directory(identifier_);
    }

    std::shared_ptr<AppWindow> window(std::string_view label) const override {
        std::lock_guard guard(mutex_);
        auto found = windows_.find(std::string(label));
        return found == windows_.end() ? nullptr : found->second;
    }

    void add_window(const std::string& label, GtkWindow* window) {
        std::lock_guard guard(mutex_);
        windows_[label] = std::make_shared<GtkAppWindow>(window);
    }

private:
    std::string identifier_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<AppWindow>> windows_;
};

GtkWindow* create_window(const WindowRecord& record) {
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, record.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(record.inner_size.width),
                                static_cast<int>(record.inner_size.height));
    GdkGeometry minimum{};
    minimum.min_width = static_cast<int>(record.min_inner_size.width);
    minimum.min_height = static_cast<int>(record.min_inner_size.height);
    gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, record.resizable);
    gtk_window_set_focus_on_map(window, record.focus_on_show);
    gtk_window_set_accept_focus(window, record.focusable);
    gtk_window_set_keep_above(window, record.always_on_top);
    gtk_window_set_keep_below(window, record.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, record.skip_taskbar);
    if (record.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // Page d'attente : la page embarquée et son pont arrivent avec la vue web.
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new(record.title.c_str()));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return window;
}

std::shared_ptr<GtkPlatform>& current_platform() {
    static std::shared_ptr<GtkPlatform> platform;
    return platform;
}

}  // namespace

std::shared_ptr<AppPlatform> GtkShell::platform(const std::string& identifier) {
    current_platform() = std::make_shared<GtkPlatform>(identifier);
    return current_platform();
}

bool GtkShell::has_display() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

Status GtkShell::init() {
    if (!gtk_init_check(nullptr, nullptr)) return fail("affichage graphique injoignable");
    return success();
}

int GtkShell::run(const AppConfig& config, std::function<Status()> setup) {
    std::vector<GtkWindow*> windows;
    for (const auto& record : config.windows) {
        if (!record.create_at_startup) continue;
        GtkWindow* window = create_window(record);
        current_platform()->add_window(record.label, window);
        windows.push_back(window);
    }

    struct SetupJob {
        std::function<Status()> setup;
        std::vector<GtkWindow*> windows;
    };
    auto* job = new SetupJob{std::move(setup), std::move(windows)};
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<SetupJob*>(data);
            if (auto ready = pending->setup(); !ready) {
                std::cerr << "ventrel: échec de la mise en place: " << ready.error() << std::endl;
                std::exit(EXIT_FAILURE);
            }
            // Sans page pour se révéler elle-même, la fenêtre s'affiche dès la mise en place faite.
            for (GtkWindow* window : pending->windows) gtk_widget_show_all(GTK_WIDGET(window));
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<SetupJob*>(data); });

    gtk_main();
    return EXIT_SUCCESS;
}

}  // namespace ventrel_lib::shell

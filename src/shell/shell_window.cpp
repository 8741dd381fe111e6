#include "shell/shell_window.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace ventrel_lib::shell {

void on_main_thread(std::function<void()> action) {
    auto* boxed = new std::function<void()>(std::move(action));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // Rien ne traverse la boucle de GLib : une action qui lève est notée et abandonnée.
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& e) {
                std::cerr << "[shell] action du fil principal interrompue: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "[shell] action du fil principal interrompue" << std::endl;
            }
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// Largeur minimale de la fenêtre : celle de l'enregistrement, ou une plus petite donnée aux essais ;
// une valeur illisible, nulle ou plus grande est ignorée.
int minimum_width(const app_context::WindowRecord& record) {
    const int recorded = static_cast<int>(record.min_inner_size.width);
    const char* text = std::getenv(WINDOW_MIN_WIDTH_VARIABLE);
    if (text == nullptr || *text == '\0') return recorded;
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc{} || stop != end || value <= 0 || value > recorded) return recorded;
    return value;
}

// Les aptitudes refusées par l'enregistrement, dites au gestionnaire de fenêtres ; rien à dire
// quand toutes sont permises (réglage par défaut du gestionnaire).
void restrict_window_functions(GtkWindow* window, const app_context::WindowRecord& record) {
    int refused = 0;
    if (!record.resizable) refused |= GDK_FUNC_RESIZE;
    if (!record.minimizable) refused |= GDK_FUNC_MINIMIZE;
    if (!record.maximizable) refused |= GDK_FUNC_MAXIMIZE;
    if (!record.closable) refused |= GDK_FUNC_CLOSE;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // GDK_FUNC_ALL inverse les autres bits : toutes les aptitudes sauf celles-là.
    if (refused != 0 && native != nullptr) {
        gdk_window_set_functions(native, static_cast<GdkWMFunction>(GDK_FUNC_ALL | refused));
    }
}

}  // namespace

ShellWindow::ShellWindow(const app_context::WindowRecord& record, WebKitWebView* view)
    : label_(record.label),
      window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      view_(view),
      minimizable_(record.minimizable),
      maximizable_(record.maximizable) {
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, record.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(record.inner_size.width),
                                static_cast<int>(record.inner_size.height));
    GdkGeometry minimum{};
    minimum.min_width = minimum_width(record);
    minimum.min_height = static_cast<int>(record.min_inner_size.height);
    gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, record.resizable);
    // Une barre de titre en surimpression (la page s'étend dessous) n'existe pas sous GTK : sans
    // barre visible, la fenêtre est sans cadre et la page dessine ses boutons et sa bande.
    gtk_window_set_decorated(window_,
                             record.system_frame && record.title_bar_style == app_context::TitleBarStyle::Visible);
    gtk_window_set_deletable(window_, record.closable);
    gtk_window_set_focus_on_map(window_, record.focus_on_show);
    gtk_window_set_accept_focus(window_, record.focusable);
    gtk_window_set_keep_above(window_, record.always_on_top);
    gtk_window_set_keep_below(window_, record.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window_, record.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, record.skip_taskbar);
    if (record.visible_on_all_workspaces) gtk_window_stick(window_);
    if (record.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (record.transparent) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_window_get_screen(window_)); rgba != nullptr) {
            gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    if (record.maximized) gtk_window_maximize(window_);
    if (record.fullscreen) gtk_window_fullscreen(window_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Sans la prise en charge des dépôts, un fichier lâché sur la fenêtre n'y entre pas du tout.
    if (!record.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    // Réalisée d'emblée, encore cachée : le premier affichage n'attend plus la création des
    // surfaces de la fenêtre et de la vue (plus d'une demi-seconde en rendu logiciel).
    gtk_widget_realize(GTK_WIDGET(window_));
    restrict_window_functions(window_, record);
    // Cachée à la création sinon : la page la montre une fois son écran de démarrage peint.
    if (record.visible) gtk_widget_show(GTK_WIDGET(window_));
}

ShellWindow::~ShellWindow() { g_object_unref(window_); }

Status ShellWindow::unminimize() {
    on_main_thread([w = window_] { gtk_window_deiconify(w); });
    return success();
}

Status ShellWindow::show() {
    on_main_thread([w = window_] { gtk_widget_show(GTK_WIDGET(w)); });
    return success();
}

Status ShellWindow::focus() {
    on_main_thread([w = window_] { gtk_window_present(w); });
    return success();
}

namespace {

// Le cadre de la fenêtre (décorations comprises) en coordonnées logiques de l'écran, et son échelle.
Result<std::pair<GdkRectangle, int>> frame_of(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (native == nullptr) return fail("fenêtre non réalisée");
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    return std::pair{frame, gdk_window_get_scale_factor(native)};
}

}  // namespace

Result<double> ShellWindow::scale_factor() {
    return ask_main_thread<double>([w = window_]() -> Result<double> {
        auto frame = frame_of(w);
        if (!frame) return frame.failure();
        return static_cast<double>(frame->second);
    });
}

Result<app_context::PhysicalPosition> ShellWindow::outer_position() {
    return ask_main_thread<app_context::PhysicalPosition>([w = window_]() -> Result<app_context::PhysicalPosition> {
        auto frame = frame_of(w);
        if (!frame) return frame.failure();
        return app_context::PhysicalPosition{frame->first.x * frame->second, frame->first.y * frame->second};
    });
}

Result<app_context::PhysicalSize> ShellWindow::outer_size() {
    return ask_main_thread<app_context::PhysicalSize>([w = window_]() -> Result<app_context::PhysicalSize> {
        auto frame = frame_of(w);
        if (!frame) return frame.failure();
        return app_context::PhysicalSize{static_cast<std::uint32_t>(std::max(0, frame->first.width * frame->second)),
                                         static_cast<std::uint32_t>(std::max(0, frame->first.height * frame->second))};
    });
}

void ShellWindow::reveal() {
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

void ShellWindow::minimize() {
    if (minimizable_) gtk_window_iconify(window_);
}

void ShellWindow::toggle_maximize() {
    if (!maximizable_) return;
    if (is_maximized()) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
}

void ShellWindow::close() { gtk_window_close(window_); }

void ShellWindow::start_move_drag() {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

bool ShellWindow::is_maximized() const { return gtk_window_is_maximized(window_); }

namespace {
bool has_state(GtkWindow* window, GdkWindowState state) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return native != nullptr && (gdk_window_get_state(native) & state) != 0;
}
}  // namespace

bool ShellWindow::is_minimized() const { return has_state(window_, GDK_WINDOW_STATE_ICONIFIED); }
bool ShellWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool ShellWindow::is_focused() const { return gtk_window_is_active(window_); }
bool ShellWindow::is_fullscreen() const { return has_state(window_, GDK_WINDOW_STATE_FULLSCREEN); }

}  // namespace ventrel_lib::shell

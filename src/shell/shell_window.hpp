#pragma once

// La fenêtre native et sa vue web, réalisées d'après l'enregistrement de fenêtre.
// Tout ce qui touche GTK ou WebKit tourne sur le fil principal.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app_context/app_config.hpp"
#include "app_context/app_handle.hpp"
#include "app_context/screen_capture.hpp"

namespace ventrel_lib::shell {

// Essais de bout en bout seulement : largeur minimale plus petite que celle de l'enregistrement,
// pour montrer la page dans une fenêtre étroite (disposition tactile). Absente, rien ne change.
inline constexpr const char* WINDOW_MIN_WIDTH_VARIABLE = "VENTREL_TEST_WINDOW_MIN_WIDTH";

class ShellWindow final : public app_context::AppWindow, public app_context::WindowGeometry {
public:
    // Réglée d'après l'enregistrement (voir WindowRecord : ce qui n'a pas de sens sous GTK) ; sur
    // Linux la fenêtre est sans cadre : la page dessine ses boutons et sa bande de glissement.
    ShellWindow(const app_context::WindowRecord& record, WebKitWebView* view);
    ~ShellWindow() override;
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    GtkWindow* gtk() const { return window_; }
    WebKitWebView* view() const { return view_; }
    const std::string& label() const { return label_; }

    // Requêtes venues d'autres fils (liens profonds, seconde instance) : passées au fil principal.
    Status unminimize() override;
    Status show() override;
    Status focus() override;

    // Géométrie du cadre en pixels physiques, lue sur le fil principal ; l'appelant attend.
    Result<double> scale_factor() override;
    Result<app_context::PhysicalPosition> outer_position() override;
    Result<app_context::PhysicalSize> outer_size() override;

    // Actions de la page, sur le fil principal.
    void reveal();
    void minimize();
    void toggle_maximize();
    void close();
    void start_move_drag();
    bool is_maximized() const;
    bool is_minimized() const;
    bool is_visible() const;
    bool is_focused() const;
    bool is_fullscreen() const;

private:
    std::string label_;
    GtkWindow* window_;
    WebKitWebView* view_;
    bool minimizable_;
    bool maximizable_;
};

// Exécute `action` sur le fil principal, tout de suite si l'appelant y est déjà.
void on_main_thread(std::function<void()> action);

// Exécute `query` sur le fil principal et attend sa réponse (au plus `limit`).
template <class T>
Result<T> ask_main_thread(std::function<Result<T>()> query, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto answer = std::make_shared<std::promise<Result<T>>>();
    auto future = answer->get_future();
    on_main_thread([answer, query = std::move(query)] { answer->set_value(query()); });
    if (future.wait_for(limit) != std::future_status::ready) return fail("fil principal sans réponse");
    return future.get();
}

}  // namespace ventrel_lib::shell

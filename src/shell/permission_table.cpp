/*
 * Sorts an operation name into one of three verdicts by looking it up in two fixed lists. A name
 * in neither list belongs to the program and goes on to the dispatcher. A name in the first list
 * is granted when the caller is local and its window carries the expected label, and every other
 * listed name is refused. The lists are turned into hash sets on first use, and the verdict
 * depends on nothing but the three arguments. The bridge asks for the verdict before it runs a
 * built-in operation or hands a call over.
 */
#include "shell/permission_table.hpp"

#include <array>
#include <unordered_set>

namespace ventrel_lib::shell {

namespace {

// Compared by plain equality in check_permission, so wildcards have no effect here. It must match
// the label that the bridge reads from its window service, or every built-in operation is refused.
constexpr std::string_view MAIN_WINDOW_PATTERN = "main";

// Opérations accordées, par domaine. La fenêtre : lectures, bascule depuis une zone de
// glissement, et les cinq actions de la barre de titre de la page.
constexpr std::array GRANTED = {
    // fenêtre (31)
    "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
    "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
    "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
    "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
    "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
    "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|is_always_on_top",
    "plugin:window|title", "plugin:window|theme", "plugin:window|current_monitor", "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point", "plugin:window|available_monitors", "plugin:window|cursor_position",
    "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize", "plugin:window|show",
    "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
    // événements (4)
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
    // application (7)
    "plugin:app|version", "plugin:app|name", "plugin:app|shell_version", "plugin:app|identifier",
    "plugin:app|bundle_type", "plugin:app|register_listener", "plugin:app|remove_listener",
    // vue web (4)
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:webview|toggle_devtools",
    // chemins (8)
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
    // images (5)
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba",
    "plugin:image|size",
    // menus (22)
    "plugin:menu|new", "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert", "plugin:menu|remove",
    "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get", "plugin:menu|popup",
    "plugin:menu|create_default", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu",
    "plugin:menu|text", "plugin:menu|set_text", "plugin:menu|is_enabled", "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_windows_menu", "plugin:menu|set_as_help_menu",
    "plugin:menu|is_checked", "plugin:menu|set_checked", "plugin:menu|set_icon",
    // zone de notification (11)
    "plugin:tray|new", "plugin:tray|get_by_id", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_menu", "plugin:tray|set_tooltip", "plugin:tray|set_title", "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon_as_template", "plugin:tray|set_show_menu_on_left_click",
    // ressources (1)
    "plugin:resources|close",
    // processus (1) : le redémarrage seul, jamais la sortie
    "plugin:process|restart",
};

// Opérations que la coquille connaît sans les accorder à la page.
constexpr std::array KNOWN_NOT_GRANTED = {
    "plugin:window|hide", "plugin:window|center", "plugin:window|create", "plugin:window|destroy",
    "plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|unminimize", "plugin:window|set_size",
    "plugin:window|set_position", "plugin:window|set_min_size", "plugin:window|set_max_size",
    "plugin:window|set_size_constraints", "plugin:window|set_title", "plugin:window|set_title_bar_style",
    "plugin:window|set_theme", "plugin:window|set_decorations", "plugin:window|set_shadow",
    "plugin:window|set_effects", "plugin:window|set_fullscreen", "plugin:window|set_simple_fullscreen",
    "plugin:window|set_focus", "plugin:window|set_focusable", "plugin:window|set_enabled",
    "plugin:window|set_resizable", "plugin:window|set_maximizable", "plugin:window|set_minimizable",
    "plugin:window|set_closable", "plugin:window|set_always_on_top", "plugin:window|set_always_on_bottom",
    "plugin:window|set_visible_on_all_workspaces", "plugin:window|set_content_protected",
    "plugin:window|set_skip_taskbar", "plugin:window|set_cursor_grab", "plugin:window|set_cursor_icon",
    "plugin:window|set_cursor_position", "plugin:window|set_cursor_visible",
    "plugin:window|set_ignore_cursor_events", "plugin:window|set_icon", "plugin:window|set_overlay_icon",
    "plugin:window|set_badge_count", "plugin:window|set_badge_label", "plugin:window|set_progress_bar",
    "plugin:window|set_background_color", "plugin:window|request_user_attention",
    "plugin:window|start_resize_dragging",
    "plugin:webview|create_webview", "plugin:webview|create_webview_window", "plugin:webview|webview_close",
    "plugin:webview|webview_hide", "plugin:webview|webview_show", "plugin:webview|set_webview_position",
    "plugin:webview|set_webview_size", "plugin:webview|set_webview_focus", "plugin:webview|set_webview_zoom",
    "plugin:webview|set_webview_background_color", "plugin:webview|set_webview_auto_resize",
    "plugin:webview|reparent", "plugin:webview|print", "plugin:webview|clear_all_browsing_data",
    "plugin:app|app_hide", "plugin:app|app_show", "plugin:app|set_app_theme", "plugin:app|set_dock_visibility",
    "plugin:app|default_window_icon", "plugin:app|fetch_data_store_identifiers", "plugin:app|remove_data_store",
    "plugin:deep-link|get_current", "plugin:deep-link|register", "plugin:deep-link|unregister",
    "plugin:deep-link|is_registered",
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
    "plugin:updater|download_and_install",
    "plugin:process|exit",
};

// Built once, on the first call, and shared afterwards; the language makes that first
// initialisation thread-safe. The views in the set point at string literals, which live as long as
// the program, so no text is copied.
const std::unordered_set<std::string_view>& granted() {
    static const std::unordered_set<std::string_view> set(GRANTED.begin(), GRANTED.end());
    return set;
}

// Kept apart from the granted set so that a known but withheld operation gets a refusal by name
// instead of reaching the dispatcher as an ordinary command.
const std::unordered_set<std::string_view>& not_granted() {
    static const std::unordered_set<std::string_view> set(KNOWN_NOT_GRANTED.begin(), KNOWN_NOT_GRANTED.end());
    return set;
}

}  // namespace

// Matching is exact and case-sensitive on the whole name. For a local caller in the window `main`,
// `plugin:process|restart` gives Granted, `plugin:process|exit` gives Refused, and a name found in
// neither list gives OwnCommand.
PermissionVerdict check_permission(std::string_view operation, CallerContext context, std::string_view window_label) {
    const bool is_granted = granted().contains(operation);
    // Tested before the context and the label, so the program's own commands get OwnCommand
    // whoever calls. A `plugin:` prefix has no weight of its own: a new shell operation has to be
    // added to one of the two lists, or its calls go to the dispatcher.
    if (!is_granted && !not_granted().contains(operation)) return PermissionVerdict::OwnCommand;
    // All three conditions must hold. A granted operation called from a remote document, or from a
    // window with another label, falls through to the refusal below.
    if (is_granted && context == CallerContext::Local && window_label == MAIN_WINDOW_PATTERN) {
        return PermissionVerdict::Granted;
    }
    // Reached in two cases: the name is in the second list, or it is in the first but the caller
    // does not qualify.
    return PermissionVerdict::Refused;
}

// Takes the size of the array, not of the set, so a name entered twice would be counted twice. The
// domain counts noted in the list add up to 94: 31 + 4 + 7 + 4 + 8 + 5 + 22 + 11 + 1 + 1.
std::size_t granted_operation_count() { return GRANTED.size(); }

// The bridge sends this text as the value of a failed reply, so the page's promise rejects with
// it, for example `Command plugin:process|exit not allowed by ACL`.
std::string not_allowed_by_acl(std::string_view operation) {
    return "Command " + std::string(operation) + " not allowed by ACL";
}

}  // namespace ventrel_lib::shell

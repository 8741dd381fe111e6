/*
 * Assembles the application's configuration from fixed constants, with no input. The version text
 * is parsed first, and one that does not parse throws before any record is filled. Window settings
 * that are not assigned here keep the defaults of their struct.
 */
#include "app_context/app_config.hpp"

#include <stdexcept>

namespace ventrel_lib::app_context {

namespace {

constexpr const char* UPDATE_FEED_ORIGIN = "https://dist.ventrel.fr";

// Clé publique minisign (texte de deux lignes en base64), réglage de construction ; sa moitié
// privée signe les archives.
constexpr const char* UPDATE_PUBLIC_KEY = VENTREL_UPDATE_PUBLIC_KEY;

WindowRecord main_window() {
    WindowRecord window;
    window.label = MAIN_WINDOW_LABEL;
    window.url = "index.html";
    window.title = "Ventrel";
    window.inner_size = {1400.0, 900.0};
    window.min_inner_size = {900.0, 600.0};
    window.window_buttons_position = {16.0, 27.0};
    return window;
}

}  // namespace

AppConfig generated_context() {
    auto version = parse_semantic_version(APP_VERSION);
    if (!version) throw std::runtime_error(version.error());

    AppConfig config;
    // Designated initialisers must follow the order in which the struct declares its fields.
    config.identity = AppIdentity{
        .product_name = "Ventrel",
        .version = std::move(version).value(),
        .version_text = APP_VERSION,
        .identifier = APP_IDENTIFIER,
        .description = "Ventrel — carte de navigation VFR",
        .short_name = "ventrel",
    };
    config.windows = {main_window()};
    config.deep_link_schemes = {DEEP_LINK_SCHEME};
    // The std::string is needed because two const char* cannot be added. The {{target}} and
    // {{arch}} marks stay in the endpoint as they are; nothing here replaces them.
    config.updater = UpdaterSettings{
        .endpoints = {std::string(UPDATE_FEED_ORIGIN) + UPDATE_FEED_PATH},
        .public_key = UPDATE_PUBLIC_KEY,
        .windows_install_mode = "passive",
    };
    return config;
}

}  // namespace ventrel_lib::app_context

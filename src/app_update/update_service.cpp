/*
 * Builds the update settings once from the generated configuration and the environment, then keeps
 * them in the application state. Later calls to update_service return the managed instance, so
 * environment changes made after the first call have no effect on it.
 */
#include "app_update/update_service.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "app_context/app_config.hpp"
#include "app_update/update_constants.hpp"
#include "http/service_address.hpp"
#include "http/url_text.hpp"

namespace ventrel_lib::app_update {

namespace {

std::string origin_of(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    // Skips the three characters of "://" so that the search finds the slash opening the path:
    // with "https", it starts at index 8.
    const auto path = url.find('/', scheme_end + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

const char* environment_value(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::filesystem::path running_binary_path() {
    // Lu avant tout remplacement : après une installation, /proc/self/exe nomme un fichier effacé.
    static const std::filesystem::path path = [] {
        char buffer[4096];
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length <= 0) return std::filesystem::path();
        // readlink writes no terminating zero, so the returned length bounds the string. A failed
        // read gives an empty path, which is kept for the life of the process.
        return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length)));
    }();
    return path;
}

std::shared_ptr<UpdateService> update_service(const app_context::AppHandle& app) {
    if (auto managed = app.state().get<UpdateService>()) return managed;
    const auto config = app_context::generated_context();
    auto built = std::make_shared<UpdateService>();
    const std::string configured = config.updater.endpoints.empty() ? std::string() : config.updater.endpoints.front();
    const std::string configured_origin = origin_of(configured);
    const std::string origin = http::service_base_url(UPDATE_BASE_URL_ENV, configured_origin);
    // Only the origin is swapped; the path and its placeholders come from the first configured
    // endpoint.
    built->feed_url_template = origin + configured.substr(configured_origin.size());
    built->public_key = config.updater.public_key;
    built->current_version = config.identity.version_text;
    built->install_dir = running_binary_path().parent_path();

    const auto parts = http::split_url(origin);
    // Tested on the origin after any override, because that is where the feed will be fetched.
    const bool loopback_feed = parts && http::is_loopback_host_name(parts->host);
    for (const char* name : {UPDATE_PUBLIC_KEY_ENV, UPDATE_INSTALL_DIR_ENV}) {
        const char* value = environment_value(name);
        if (value == nullptr) continue;
        if (!loopback_feed) {
            std::cerr << "[config] " << name << " ignorée : flux de mise à jour hors de la boucle locale" << std::endl;
            continue;
        }
        // Wrapping the name in a string_view compares characters, not pointers.
        if (std::string_view(name) == UPDATE_PUBLIC_KEY_ENV) built->public_key = value;
        else built->install_dir = value;
    }
    app.state().manage(built);
    return app.state().get<UpdateService>();
}

}  // namespace ventrel_lib::app_update

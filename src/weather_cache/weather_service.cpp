/*
 * Keeps the archive sizes announced by the manifest and gives callers the one weather service of
 * the application handle. The manifest is searched recursively for sizes, and the result replaces
 * the previous table under a mutex, which the lookups also take. The service is built on first
 * request if the handle has none yet.
 */
#include "weather_cache/weather_service.hpp"

#include "app_context/data_folders.hpp"
#include "http/service_address.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/weather_constants.hpp"

namespace ventrel_lib::weather_cache {

namespace {

void collect_sizes(const nlohmann::ordered_json& value, std::map<std::string, std::uint64_t>& sizes, int depth) {
    // Un manifeste hostile ne fait pas déborder la pile.
    if (depth > 32) return;
    if (value.is_object()) {
        const auto key = value.find("key");
        const auto bytes = value.find("bytes");
        // Both members must sit in the same object, and a negative or fractional size is ignored.
        if (key != value.end() && key->is_string() && bytes != value.end() && bytes->is_number_unsigned()) {
            if (auto accepted = sanitized_key(key->get_ref<const std::string&>())) {
                // If a key appears twice, the one visited last wins.
                sizes[*accepted] = bytes->get<std::uint64_t>();
            }
        }
        // The search goes on below an object that was itself recorded, since entries may be
        // nested.
        for (const auto& [name, member] : value.items()) collect_sizes(member, sizes, depth + 1);
    } else if (value.is_array()) {
        for (const auto& member : value) collect_sizes(member, sizes, depth + 1);
    }
}

}  // namespace

void ManifestSizes::remember(const nlohmann::ordered_json& manifest) {
    std::map<std::string, std::uint64_t> sizes;
    collect_sizes(manifest, sizes, 0);
    // The walk is done before locking, so readers wait only for the swap. Keys missing from the
    // new manifest disappear.
    std::lock_guard guard(mutex_);
    sizes_ = std::move(sizes);
    known_ = true;
}

std::optional<std::uint64_t> ManifestSizes::bytes_of(const std::string& key) const {
    std::lock_guard guard(mutex_);
    const auto found = sizes_.find(key);
    if (found == sizes_.end()) return std::nullopt;
    return found->second;
}

// Tells "no manifest remembered yet" from "manifest without this key", which bytes_of reports
// alike.
bool ManifestSizes::known() const {
    std::lock_guard guard(mutex_);
    return known_;
}

std::shared_ptr<WeatherService> weather_service(const app_context::AppHandle& app) {
    if (auto managed = app.state().get<WeatherService>()) return managed;
    auto built = std::make_shared<WeatherService>();
    // Sans la mise en place de l'application (outils, essais) : la variable est lue ici.
    built->base_url = http::service_base_url(WEATHER_BASE_URL_ENV, WEATHER_DEFAULT_BASE_URL);
    if (const auto folders = app.state().get<app_context::DataFolders>()) built->root = folders->weather_cache;
    app.state().manage(built);
    // Read back from the handle, so the caller gets the managed instance.
    return app.state().get<WeatherService>();
}

}  // namespace ventrel_lib::weather_cache

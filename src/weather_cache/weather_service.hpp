#pragma once

// La distribution météo telle que le processus la joint : adresse de base, client HTTP, verrou
// de chaque clé et tailles d'archives lues dans le manifeste. Une seule valeur, gérée par la
// poignée et remise à la route du cache.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app_context/app_handle.hpp"
#include "http/http_client.hpp"
#include "runtime/keyed_locks.hpp"
#include "weather_cache/open_entries.hpp"

#include <nlohmann/json.hpp>

namespace ventrel_lib::weather_cache {

// Taille annoncée par le manifeste pour chaque clé d'archive (membre `bytes` à côté de `key`).
class ManifestSizes {
public:
    void remember(const nlohmann::ordered_json& manifest);
    std::optional<std::uint64_t> bytes_of(const std::string& key) const;
    bool known() const;

private:
    mutable std::mutex mutex_;
    bool known_ = false;
    std::map<std::string, std::uint64_t> sizes_;
};

struct WeatherService {
    std::string base_url;  // finit par « /weather/v1 », sans barre finale
    std::optional<std::filesystem::path> root;  // absent : « cache météo non initialisé »
    // Aucun : le client général du processus.
    std::shared_ptr<const http::HttpClient> custom_client;
    std::shared_ptr<runtime::KeyedLocks> key_locks = std::make_shared<runtime::KeyedLocks>();
    std::shared_ptr<ManifestSizes> manifest_sizes = std::make_shared<ManifestSizes>();
    // Index et descripteurs gardés pour les lectures en cache de la route.
    std::shared_ptr<OpenEntryCache> open_entries = std::make_shared<OpenEntryCache>();

    const http::HttpClient& client() const {
        return custom_client != nullptr ? *custom_client : http::http_client();
    }
};

// Celle que gère la poignée ; à défaut, une sur l'adresse de l'environnement (ou l'adresse
// intégrée) et la racine des dossiers de la poignée, enregistrée au premier usage.
std::shared_ptr<WeatherService> weather_service(const app_context::AppHandle& app);

}  // namespace ventrel_lib::weather_cache

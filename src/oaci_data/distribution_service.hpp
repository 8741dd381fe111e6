#pragma once

// La distribution des cartes telle que le processus la joint : adresse de base, client HTTP,
// cache du catalogue et une installation à la fois par pays. Une seule valeur, gérée par la
// poignée de l'application.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.hpp"
#include "http/http_client.hpp"
#include "runtime/async_lock.hpp"
#include "runtime/keyed_locks.hpp"

namespace ventrel_lib::oaci_data {

struct CachedCatalog {
    nlohmann::ordered_json catalog;
    std::chrono::steady_clock::time_point stored_at;
};

struct DistributionService {
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    std::string base_url;
    // Aucun : le client général du processus.
    std::shared_ptr<const http::HttpClient> custom_client;
    Now now = std::chrono::steady_clock::now;
    // Tenu pendant la récupération du manifeste : les appels simultanés passent l'un après l'autre.
    runtime::AsyncLocked<std::optional<CachedCatalog>> catalog_cache;
    // Clé : le code pays ; une seconde installation du même pays attend la première.
    runtime::KeyedLocks install_locks;

    const http::HttpClient& client() const {
        return custom_client != nullptr ? *custom_client : http::http_client();
    }
};

// Celle que gère la poignée ; à défaut, une sur l'adresse de l'environnement ou l'adresse
// intégrée, enregistrée au premier usage.
std::shared_ptr<DistributionService> distribution_service(const app_context::AppHandle& app);

}  // namespace ventrel_lib::oaci_data

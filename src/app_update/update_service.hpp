#pragma once

// Le programme de mise à jour tel que le processus le joint : adresse du flux (modèle de la
// configuration, origine remplaçable pour les essais), clé publique de la configuration, dossier
// de l'application à remplacer, client HTTP. Une seule valeur, gérée par la poignée.

#include <filesystem>
#include <memory>
#include <string>

#include "app_context/app_handle.hpp"
#include "http/http_client.hpp"

namespace ventrel_lib::app_update {

struct UpdateService {
    std::string feed_url_template;  // « {{target}} » et « {{arch}} » encore à remplacer
    std::string public_key;         // texte minisign de deux lignes, en base64
    std::string current_version;
    std::filesystem::path install_dir;  // dossier du binaire en cours
    std::shared_ptr<const http::HttpClient> custom_client;

    const http::HttpClient& client() const {
        return custom_client != nullptr ? *custom_client : http::http_client();
    }
};

// Celle que gère la poignée ; à défaut, une tirée de la configuration et de l'environnement,
// enregistrée au premier usage.
std::shared_ptr<UpdateService> update_service(const app_context::AppHandle& app);

// Le dossier du binaire en cours (/proc/self/exe), lu une fois au premier appel.
std::filesystem::path running_binary_path();

}  // namespace ventrel_lib::app_update

#pragma once

// Réponses de la coquille aux requêtes de la vue web pour l'origine de l'application.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/assets/asset_table.hpp"

namespace ventrel_lib::shell {

struct AssetResponse {
    std::string content_type;
    // Octets décompressés ; pour un document HTML, nonces déjà substitués.
    std::string body;
    // En-tête « Content-Security-Policy », pour les documents HTML seulement.
    std::optional<std::string> content_security_policy;
};

// Sert le chemin d'URI d'une requête (requête et fragment ignorés). Un chemin absent se replie sur
// « <chemin>.html », puis « <chemin>/index.html », puis « index.html » ; sans aucune de ces
// entrées, échec « ressource absente: <chemin> ».
Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path);

// Même chose depuis la table embarquée dans le programme.
Result<AssetResponse> serve_asset(std::string_view request_path);

}  // namespace ventrel_lib::shell

#pragma once

// Catalogue de la distribution pour la page : pays publiés, taille de chaque paquet et de la
// part commune (fond mondial, relief mondial, polices), gardé cinq minutes.

#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_context.hpp"
#include "oaci_data/distribution_service.hpp"
#include "oaci_data/manifest_fetch.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::oaci_data {

// Clés dans l'ordre que la page reçoit.
nlohmann::ordered_json catalog_from_outcome(const ManifestFetchOutcome& outcome, const std::string& source_url);

// Le catalogue gardé s'il a moins de 300 s et que `refresh` est faux ; sinon une nouvelle
// récupération, gardée quelle qu'en soit l'issue. Échec seulement sans adresse de manifeste.
runtime::Task<Result<nlohmann::ordered_json>> oaci_catalog(DistributionService& service, bool refresh);

// Commande de la page : argument « refresh » facultatif.
runtime::Task<commands::CommandResult> get_oaci_catalog(commands::CommandContext context);

}  // namespace ventrel_lib::oaci_data

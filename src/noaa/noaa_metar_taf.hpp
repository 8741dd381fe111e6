#pragma once

// Commande « noaa_metar_taf » : les METAR puis les TAF d'une liste de stations, demandés l'un
// après l'autre à l'API de données du NOAA et rendus tels quels dans un seul objet.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_context.hpp"
#include "noaa/noaa_service.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::noaa {

// Une demande (« metar » ou « taf ») : le tableau des rapports rendu par le service, [] pour 204.
runtime::Task<Result<nlohmann::json>> fetch_noaa_kind(const NoaaService& service, std::string_view kind,
                                                      const std::vector<std::string>& ids);

// {"metars": …, "tafs": …} ; la demande des TAF n'a lieu qu'après une réponse METAR réussie.
runtime::Task<Result<nlohmann::json>> noaa_metar_taf_reply(const NoaaService& service,
                                                                   const std::vector<std::string>& ids);

runtime::Task<commands::CommandResult> noaa_metar_taf(commands::CommandContext context);

}  // namespace ventrel_lib::noaa

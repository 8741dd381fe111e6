#pragma once

// Règles de validité d'un manifeste lu, chacune appliquée par son appelant à son étape ;
// la première faute arrête l'opération avec son message.

#include <string_view>

#include "common/result.hpp"
#include "oaci_data/distribution_manifest.hpp"

namespace ventrel_lib::oaci_data {

// Versions de format prises en charge par la récupération du manifeste.
Status check_schema_version(const OaciDistributionManifest& manifest);

// Avant toute installation d'un pays : fond mondial présent et conforme, puis le paquet
// (`code` : le code normalisé sous lequel il a été trouvé).
Status check_country_package(const OaciDistributionManifest& manifest, std::string_view code,
                             const DistributedCountry& package);

}  // namespace ventrel_lib::oaci_data

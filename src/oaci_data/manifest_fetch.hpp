#pragma once

// Récupération de « oaci-manifest.json » à l'adresse de base de la distribution.

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "http/http_client.hpp"
#include "oaci_data/distribution_manifest.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::oaci_data {

// La distribution a répondu 404 : aucun catalogue publié.
struct ManifestAbsent {};
struct ManifestFailed {
    std::string message;
};
using ManifestFetchOutcome = std::variant<OaciDistributionManifest, ManifestAbsent, ManifestFailed>;

runtime::Task<ManifestFetchOutcome> fetch_manifest(const http::HttpClient& client, std::string base_url);

// Les paquets sous leur code en majuscules (lettres a-z seules converties), une seule règle pour
// le catalogue et l'installation. Deux clés de même code : celle déjà écrite en majuscules
// l'emporte, sinon la première dans l'ordre des octets.
std::map<std::string, const DistributedCountry*> packages_by_code(const OaciDistributionManifest& manifest);

}  // namespace ventrel_lib::oaci_data

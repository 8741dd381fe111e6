#pragma once

// Ce que publient les deux sources pour un pays : la liste du seau openAIP et le manifeste de la
// distribution, obtenus ensemble, puis les fichiers de calques publiés qui s'en déduisent.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.hpp"
#include "geojson_data/aero_manifest.hpp"
#include "geojson_data/download_source.hpp"
#include "geojson_data/export_listing.hpp"
#include "http/http_client.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::geojson_data {

// Les entrées de la liste par clé d'objet, avec leur taille publiée.
using ExportIndex = std::map<std::string, std::optional<std::uint64_t>, std::less<>>;

ExportIndex export_index(const std::vector<ExportEntry>& entries);

// Adresses des deux sources et client HTTP des données aéronautiques. Une valeur gérée par la
// poignée quand la mise en place (ou un essai) en a posé une.
struct AeroSources {
    SourceAddresses addresses;
    std::shared_ptr<const http::HttpClient> client;
};

// Sans valeur gérée : les variables d'environnement, lues à chaque appel, et le client général.
AeroSources aero_sources(const app_context::AppHandle& app);

// Une source absente : elle n'a pas pu être obtenue (aucun message, aucune erreur).
struct PublicationSources {
    std::optional<ExportIndex> index;
    std::optional<AeroManifest> manifest;
};

// Les deux récupérations courent en même temps ; rend quand les deux sont finies.
runtime::Task<PublicationSources> join_listing_and_manifest(AeroSources sources);

// Les fichiers publiés du pays, dans l'ordre de la table des calques.
std::vector<PublishedFile> collect_file_statuses(std::string_view country, const AeroManifest* manifest,
                                                 const ExportIndex* index);

}  // namespace ventrel_lib::geojson_data

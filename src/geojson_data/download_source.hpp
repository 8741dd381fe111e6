#pragma once

// D'où vient un fichier de calque publié : la distribution propre quand son manifeste le liste,
// sinon le seau des exports openAIP.

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "geojson_data/aero_manifest.hpp"

namespace ventrel_lib::geojson_data {

struct PublishedFile {
    std::string key;
    std::string label;
    std::string file;  // « {cc}_{clé}.geojson »
    std::optional<std::uint64_t> published_size;
};

struct DownloadSource {
    std::optional<std::uint64_t> size;
    std::string url;
    std::string cycle;
    std::optional<std::string> sha256;
    std::string source;  // « SIA » ou « openAIP »
};

struct SourceAddresses {
    std::string aero_base_url;
    std::string openaip_base_url;
};

// Le chemin d'un paquet du manifeste suit la règle des clés de la distribution des cartes.
// Refus : « chemin de paquet invalide: {chemin} ».
Result<DownloadSource> download_source(std::string_view country, const PublishedFile& file,
                                       const AeroManifest* manifest, const std::string& cycle,
                                       const SourceAddresses& addresses);

}  // namespace ventrel_lib::geojson_data

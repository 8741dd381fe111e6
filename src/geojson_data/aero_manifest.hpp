#pragma once

// « aero-manifest.json » de la distribution propre (source « SIA ») : un paquet par pays, son
// cycle AIRAC et ses fichiers de calques.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::geojson_data {

struct AeroFile {
    std::string key;
    std::string path;  // relatif à l'adresse de base, vérifié avant tout usage
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size;
};

struct AeroPackage {
    std::string cycle;
    std::vector<AeroFile> files;
};

struct AeroManifest {
    // Clés comparées octet par octet au code en majuscules.
    std::unordered_map<std::string, AeroPackage> countries;
};

// Clés non listées sautées ; clé listée répétée, manquante ou mal typée : le texte du lecteur.
Result<AeroManifest> deserialize_aero_manifest(std::string_view text);

struct ManifestFile {
    const AeroFile* file;
    const std::string* cycle;
};

// Le premier fichier de ce calque dans le paquet du pays, avec le cycle du paquet.
std::optional<ManifestFile> manifest_file(const AeroManifest& manifest, std::string_view country,
                                          std::string_view key);

// VENTREL_AERO_BASE_URL rognée de ses blancs si elle reste non vide et admise (HTTPS, ou HTTP
// vers la boucle locale), sans « / » final ; sinon l'adresse intégrée. Lue à chaque appel.
std::string aero_base_url();

std::string without_trailing_slashes(std::string url);

// `base_url` : l'adresse de base de la distribution, « / » finaux admis.
runtime::Task<Result<AeroManifest>> fetch_aero_manifest(const http::HttpClient& client, std::string base_url);

}  // namespace ventrel_lib::geojson_data

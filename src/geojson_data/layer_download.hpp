#pragma once

// Téléchargement d'un fichier de calque : empreinte vérifiée sur les octets tels que publiés,
// forme GeoJSON vérifiée, mise en place par « {fichier}.tmp » puis un seul renommage.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app_context/data_folders.hpp"
#include "geojson_data/download_source.hpp"
#include "geojson_data/installed_metadata.hpp"
#include "http/http_client.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::geojson_data {

struct FileInstalled {
    InstalledFileMeta record;
};
// La source a répondu 404.
struct FileNotPublished {};
struct FileFailed {
    std::string message;
};
using FileOutcome = std::variant<FileInstalled, FileNotPublished, FileFailed>;

struct LayerDownload {
    std::string key;
    FileOutcome outcome;
};

// Rien, ou le message : JSON illisible, ou pas une FeatureCollection avec un tableau « features ».
std::optional<std::string> validate_geojson(std::string_view bytes);

std::string sha256_hex(std::string_view bytes);
// Empreintes comparées après normalisation (blancs, « sha256: » de tête, casse).
bool same_digest(std::string_view a, std::string_view b);
bool sha256_matches(std::string_view bytes, std::string_view expected);
// L'empreinte enregistrée, sinon celle des octets du fichier ; rien s'il ne se lit pas.
std::optional<std::string> installed_sha256(const InstalledFileMeta* record, const std::filesystem::path& path);
// Heure UTC à la seconde, suffixe « Z ».
std::string now_iso();

// Jamais une erreur : l'issue dit ce qui s'est passé. Corps de plus de 256 Mio, ou plus long que
// la taille annoncée par la source, refusé pendant la réception.
runtime::Task<LayerDownload> download_layer_file(const http::HttpClient& client,
                                                 const app_context::DataFolders& folders, std::string country,
                                                 std::string key, std::string file, DownloadSource source);

}  // namespace ventrel_lib::geojson_data

#pragma once

// Liste de téléchargements d'une installation : au plus six en vol, chaque résultat remis dès
// qu'il arrive (ordre d'achèvement, pas ordre de la liste).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "oaci_data/progress_tracker.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::oaci_data {

struct DownloadJob {
    std::string label;
    std::string key;
    std::string sha256;
    std::filesystem::path target;
    std::uint64_t size = 0;
    // Place finale quand la cible est un fichier de préparation.
    std::optional<std::filesystem::path> install_to;
};

struct StagedFile {
    std::filesystem::path staged;
    std::filesystem::path destination;
};

struct FinishedDownload {
    std::string label;
    std::optional<StagedFile> staged;
};

// Faux : l'appelant cesse de lire ; les transferts encore en vol sont abandonnés (leurs fichiers
// partiels restent) et rien d'autre ne lui est remis.
using DownloadResultHandler = std::function<bool(Result<FinishedDownload>)>;

// Rend la main quand plus aucun téléchargement ne tourne.
runtime::Task<void> run_downloads(const http::HttpClient& client, std::string base_url, std::vector<DownloadJob> jobs,
                                  DistributionProgressTracker* tracker, DownloadResultHandler on_result);

}  // namespace ventrel_lib::oaci_data

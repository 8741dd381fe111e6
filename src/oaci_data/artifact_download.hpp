#pragma once

// Un artefact de la distribution vers le disque : reprise d'un fichier partiel, empreinte
// calculée pendant la réception, taille et SHA-256 vérifiées avant que le fichier ne prenne sa
// place (par une sauvegarde « .{nom}.previous » rétablie en cas d'échec).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/sha256.hpp"
#include "http/http_client.hpp"
#include "oaci_data/progress_tracker.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::oaci_data {

std::string clean_sha256(std::string_view value);

// Empreinte des `limit` premiers octets du fichier (tous sans limite), lus par blocs de 256 Kio,
// ajoutée à `hasher`. Échec : « lecture {chemin}: {erreur} ».
Status hash_file_into(const std::filesystem::path& path, Sha256& hasher,
                      std::uint64_t limit = UINT64_MAX);

// Empreinte du fichier, sur le groupe bloquant.
runtime::Task<Result<std::string>> file_sha256(std::filesystem::path path);

// Le fichier a la taille annoncée et, sauf `trust_size`, l'empreinte annoncée.
runtime::Task<Result<bool>> artifact_matches(std::filesystem::path path, std::uint64_t size, std::string sha256,
                                             bool trust_size);

// Remplace la destination par le fichier préparé ; l'ancienne destination revient si le
// renommage final échoue.
Status install_staged_file(const std::filesystem::path& staged, const std::filesystem::path& destination);

// `abandon` levé : le transfert en cours s'arrête (le fichier partiel reste pour une reprise).
runtime::Task<Status> download_artifact(const http::HttpClient& client, std::string base_url, std::string key,
                                        std::string sha256, std::filesystem::path target, std::uint64_t size,
                                        DistributionProgressTracker* tracker, http::AbandonFlag abandon = {});

}  // namespace ventrel_lib::oaci_data

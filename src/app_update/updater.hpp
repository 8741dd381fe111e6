#pragma once

// Opérations du programme de mise à jour : interroger le flux, télécharger l'archive (morceau
// par morceau, vérifiée à la fin). Échecs en anglais, comme la page les attend.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app_update/update_feed.hpp"
#include "app_update/update_service.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::app_update {

runtime::Task<Result<std::optional<UpdateRecord>>> check_for_update(const UpdateService& service);

// Rappelée sur le fil des transferts à chaque morceau : octets reçus, taille annoncée.
using ChunkCallback = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// L'archive entière, gardée en mémoire, si sa signature est bonne pour la clé configurée.
runtime::Task<Result<std::string>> download_update(const UpdateService& service, const UpdateRecord& update,
                                                   ChunkCallback on_chunk);

}  // namespace ventrel_lib::app_update

#pragma once

// État géré du flux de mise à jour : mise à jour en attente, octets téléchargés, drapeau de
// téléchargement, derrière un verrou.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ventrel_lib::app_update::desktop {

// Mise à jour proposée par le flux ; ses champs arrivent avec la vérification de mise à jour.
struct PendingUpdate {};

struct AppUpdateProgress {
    std::optional<PendingUpdate> pending;
    std::vector<std::uint8_t> downloaded;
    bool downloading = false;
};

struct AppUpdateState {
    std::mutex mutex;
    AppUpdateProgress progress;
};

}  // namespace ventrel_lib::app_update::desktop

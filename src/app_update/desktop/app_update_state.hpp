#pragma once

// État géré du flux de mise à jour : mise à jour en attente, archive téléchargée et vérifiée,
// drapeau de téléchargement, derrière un verrou jamais tenu pendant le réseau ni l'installation.

#include <mutex>
#include <optional>
#include <string>

#include "app_update/update_feed.hpp"

namespace ventrel_lib::app_update::desktop {

struct AppUpdateState {
    std::mutex mutex;
    std::optional<UpdateRecord> update;  // trouvée par la dernière vérification réussie
    std::optional<std::string> bytes;    // archive de `update`, signature vérifiée
    bool downloading = false;
};

}  // namespace ventrel_lib::app_update::desktop

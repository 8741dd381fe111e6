#pragma once

// Le dialogue d'enregistrement de la plateforme, vu des commandes : la coquille en fournit un
// (GTK), les essais le remplacent. Enregistré comme valeur gérée.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ventrel_lib::app_context {

struct SaveDialogRequest {
    std::string suggested_name;  // nom de fichier proposé
    std::string filter_name;     // nom du filtre, par exemple « JSON »
    std::string extension;       // extension du filtre, sans point
};

// Le chemin choisi, ou rien quand le pilote annule.
using SaveDialogAnswer = std::function<void(std::optional<std::filesystem::path>)>;

class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // Appelable depuis n'importe quel fil ; `answer` est appelée une fois, depuis n'importe quel fil.
    virtual void choose(SaveDialogRequest request, SaveDialogAnswer answer) = 0;
};

}  // namespace ventrel_lib::app_context

#pragma once

// Le dialogue d'enregistrement de la plateforme, vu des commandes : la coquille en fournit un
// (GTK), les essais le remplacent. Enregistré comme valeur gérée.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::app_context {

struct SaveDialogRequest {
    std::string suggested_name;  // nom de fichier proposé
    std::string filter_name;     // nom du filtre, par exemple « JSON »
    std::string extension;       // extension du filtre, sans point
};

// Le nom proposé tel qu'un dialogue peut le recevoir : un seul nom de fichier, sans chemin.
// Venu de la page, « ../../.bashrc » ou « a/b.pdf » ferait viser un autre dossier que celui du
// dialogue : « / » et « \ » deviennent « _ », comme chaque caractère de commande (U+0000 à
// U+001F, U+007F, U+0080 à U+009F), invisibles dans le champ du nom ; l'UTF-8 mal formé devient
// U+FFFD ; un nom fait seulement de points (« . », « .. ») devient « _ ».
std::string safe_suggested_name(std::string_view name);

// Le chemin choisi, ou rien quand le pilote annule.
using SaveDialogAnswer = std::function<void(std::optional<std::filesystem::path>)>;

class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // Appelable depuis n'importe quel fil ; `answer` est appelée une fois, depuis n'importe quel fil.
    virtual void choose(SaveDialogRequest request, SaveDialogAnswer answer) = 0;
};

// Ouvre le dialogue et attend la réponse : le chemin choisi, ou rien quand le pilote annule. Le
// nom proposé passe par `safe_suggested_name`. Sans dialogue, ou un dialogue disparu sans
// répondre (ce n'est pas une annulation), l'erreur le dit.
runtime::Task<Result<std::optional<std::filesystem::path>>> ask_save_path(std::shared_ptr<SaveDialog> dialog,
                                                                          SaveDialogRequest request);

// Le dialogue, puis `contents` écrit d'un bloc au chemin choisi par l'écrivain atomique (un échec
// laisse l'ancien fichier intact) sur le groupe bloquant. Rend le chemin écrit, ou rien quand le
// pilote annule ; un échec d'écriture : « {step}: {message du système} ».
runtime::Task<Result<std::optional<std::filesystem::path>>> save_through_dialog(std::shared_ptr<SaveDialog> dialog,
                                                                                SaveDialogRequest request,
                                                                                std::string contents,
                                                                                std::string step);

}  // namespace ventrel_lib::app_context

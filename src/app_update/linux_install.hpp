#pragma once

// Installation sous Linux d'une archive .tar.gz de l'arbre installé (le binaire « ventrel » et ce
// qu'il lui faut à côté) dans le dossier de l'application : toutes les entrées sont d'abord
// contrôlées (chemins, types, tailles), puis dépaquetées à côté de la cible, dans un dossier de
// transit du même système de fichiers, enfin échangées une à une avec les anciens fichiers par
// renommage. Un échec à n'importe quelle étape remet les anciens fichiers : la version en place
// reste entière, et le message dit pourquoi (en anglais, texte du programme de mise à jour).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::app_update {

// Faute injectée par les essais : l'échange numéro N échoue.
struct InstallFaults {
    std::optional<std::size_t> fail_swap_at;
};

Status install_update(const std::filesystem::path& install_dir, std::string_view archive, InstallFaults faults = {});

}  // namespace ventrel_lib::app_update

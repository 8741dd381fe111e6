#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ventrel_test {

// Vrai si un fichier du dossier (sous-dossiers compris) contient les octets du texte.
bool any_file_contains(const std::filesystem::path& directory, std::string_view text);

// Les octets du fichier (vide s'il manque).
std::string file_bytes(const std::filesystem::path& path);

// Les noms des entrées du dossier, triés.
std::vector<std::string> entry_names(const std::filesystem::path& directory);

// Descripteurs du processus ouverts sur ce fichier, qu'il soit encore là ou déjà supprimé.
std::size_t descriptors_open_on(const std::filesystem::path& path);

}  // namespace ventrel_test

#pragma once

#include <filesystem>
#include <string_view>

namespace ventrel_test {

// Vrai si un fichier du dossier (sous-dossiers compris) contient les octets du texte.
bool any_file_contains(const std::filesystem::path& directory, std::string_view text);

}  // namespace ventrel_test

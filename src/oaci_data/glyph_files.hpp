#pragma once

#include "app_context/data_folders.hpp"

namespace ventrel_lib::oaci_data {

// Vrai quand les quinze plages de glyphes autorisées sont des fichiers sous la racine ; faux dès
// qu'une manque ou tant que la racine n'est pas posée. Ne télécharge rien.
bool glyph_files_present(const app_context::DataFolders& folders);

}  // namespace ventrel_lib::oaci_data

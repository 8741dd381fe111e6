#pragma once

// Mise en table des fichiers de la page, partagée par embed-assets et par les tables de test :
// mêmes réglages de compression et même règle d'empreinte des deux côtés.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_tools {

// Octets compressés en Brotli (qualité 8, fenêtre à la taille du fichier).
ventrel_lib::Result<std::string> compress_brotli(std::string_view bytes);

// Vrai pour les clés des scripts (« .js » et « .mjs »), seuls fichiers qui reçoivent une empreinte.
bool is_script_key(std::string_view key);

// Source d'empreinte de la politique : « 'sha256-<base64 du SHA-256 des octets>' » (53 caractères).
ventrel_lib::Result<std::string> script_hash_source(std::string_view bytes);

}  // namespace ventrel_tools

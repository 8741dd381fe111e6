#pragma once

// Données de la page mises en table par embed-assets ; la source est produite à la construction
// (build/generated/embedded_assets.cpp). Passer par AssetTable::embedded().

#include <span>
#include <string_view>

#include "shell/assets/asset_table.hpp"

namespace ventrel_lib::shell {

// Entrées triées par clé.
std::span<const AssetEntry> embedded_asset_entries();
std::span<const std::string_view> embedded_script_hashes();

}  // namespace ventrel_lib::shell

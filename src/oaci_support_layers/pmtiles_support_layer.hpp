#pragma once

// Couche d'appui des archives de carte récentes : l'archive PMTiles v3 la déclare-t-elle dans
// ses métadonnées JSON ? Seuls l'en-tête et le bloc de métadonnées sont lus, jamais les tuiles.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace ventrel_lib::oaci_support_layers {

inline constexpr std::string_view SUPPORT_LAYER_ID = "ventrel_support";
inline constexpr std::size_t PMTILES_HEADER_BYTES = 127;
// Bloc de métadonnées tel qu'écrit dans l'archive.
inline constexpr std::uint64_t MAX_METADATA_BYTES = 16'777'216;
// Le même, décompressé : une bombe gzip de 16 Mio ne remplit pas la mémoire.
inline constexpr std::size_t MAX_INFLATED_METADATA_BYTES = 67'108'864;

// Les métadonnées JSON de l'archive ; échec : le texte de l'étape qui a manqué (ouverture,
// lecture, « en-tête PMTiles v3 attendu », « métadonnées démesurées », décompression, JSON).
Result<nlohmann::json> read_pmtiles_metadata(const std::filesystem::path& archive);

// Vrai quand « vector_layers » tient un objet dont « id » vaut exactement SUPPORT_LAYER_ID ;
// faux pour tout le reste, archive illisible, tronquée ou étrangère comprise.
bool pmtiles_has_support_layer(const std::filesystem::path& archive);

}  // namespace ventrel_lib::oaci_support_layers

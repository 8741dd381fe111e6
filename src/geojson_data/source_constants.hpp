#pragma once

// Sources des données aéronautiques : adresses intégrées, variables qui les remplacent, limites
// des corps lus.

#include <cstddef>
#include <string_view>

namespace ventrel_lib::geojson_data {

// Seau des exports quotidiens openAIP ; la variable ne sert qu'aux essais.
inline constexpr const char* OPENAIP_BASE_URL_ENV = "VENTREL_OPENAIP_BASE_URL";
inline constexpr std::string_view OPENAIP_DEFAULT_BASE_URL = "https://storage.googleapis.com/openaip-system-exports";

// Distribution propre (source « SIA ») : « aero-manifest.json » et les fichiers de ses paquets.
inline constexpr const char* AERO_BASE_URL_ENV = "VENTREL_AERO_BASE_URL";
inline constexpr std::string_view AERO_DEFAULT_BASE_URL = "https://distribution.ventrel.fr/oaci/v1";
inline constexpr std::string_view AERO_MANIFEST_KEY = "aero-manifest.json";

inline constexpr std::size_t EXPORT_LISTING_MAX_PAGES = 60;
inline constexpr std::string_view EXPORT_LISTING_MAX_KEYS = "1000";
// Une page de liste ou un manifeste plus gros n'est pas lu.
inline constexpr std::size_t MAX_LISTING_PAGE_BYTES = 16u * 1024u * 1024u;
inline constexpr std::size_t MAX_AERO_MANIFEST_BYTES = 16u * 1024u * 1024u;
// Un fichier de calque plus gros est refusé.
inline constexpr std::size_t MAX_LAYER_FILE_BYTES = 256u * 1024u * 1024u;

}  // namespace ventrel_lib::geojson_data

#pragma once

// Services extérieurs relayés par la boucle locale : adresses intégrées (chacune remplaçable
// par sa variable d'environnement), en-têtes attendus, étiquettes de journal, délais.

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace ventrel_lib::proxies {

inline constexpr std::string_view IMAGE_PNG = "image/png";
inline constexpr std::string_view IMAGE_JPEG = "image/jpeg";
inline constexpr std::string_view APPLICATION_JSON = "application/json";

// Carte topographique : trois sous-hôtes « a », « b », « c » choisis par la colonne modulo 3.
inline constexpr std::string_view OTM_LOG_TAG = "[otm proxy]";
inline constexpr const char* OTM_BASE_URL_ENV = "VENTREL_OTM_BASE_URL";
inline constexpr std::string_view OTM_DEFAULT_BASE_URL = "https://{s}.tile.opentopomap.org";
inline constexpr std::string_view OTM_SUBHOST_PLACEHOLDER = "{s}";
inline constexpr std::string_view OTM_SUBHOSTS = "abc";
inline constexpr std::string_view OTM_REFERER = "https://opentopomap.org/";
inline constexpr std::string_view OTM_ORIGIN = "https://opentopomap.org";

// Imagerie mondiale, pour l'impression des cartes.
inline constexpr std::string_view SAT_LOG_TAG = "[sat proxy]";
inline constexpr const char* SAT_BASE_URL_ENV = "VENTREL_SAT_BASE_URL";
inline constexpr std::string_view SAT_DEFAULT_BASE_URL = "https://server.arcgisonline.com";
inline constexpr std::string_view SAT_TILE_PATH = "/ArcGIS/rest/services/World_Imagery/MapServer/tile";
inline constexpr std::string_view SAT_REFERER = "https://www.arcgis.com/";
inline constexpr std::string_view SAT_ORIGIN = "https://www.arcgis.com";

// Carte OACI de l'IGN (WMTS) ; la clé d'accès est ajoutée ici, jamais écrite dans un journal.
inline constexpr std::string_view IGN_LOG_TAG = "[ign proxy]";
inline constexpr const char* IGN_BASE_URL_ENV = "VENTREL_IGN_BASE_URL";
inline constexpr std::string_view IGN_DEFAULT_BASE_URL = "https://data.geopf.fr";
inline constexpr std::string_view IGN_WMTS_PATH = "/private/wmts?";
inline constexpr std::string_view IGN_REFERER = "https://www.geoportail.gouv.fr/";
inline constexpr std::string_view IGN_ORIGIN = "https://www.geoportail.gouv.fr";
inline constexpr const char* IGN_KEY_ENV = "VENTREL_IGN_KEY";
inline constexpr std::string_view IGN_DEFAULT_KEY = "geo_tile_pk";
inline constexpr std::string_view IGN_KEY_PARAMETER = "apikey";

// Recherche d'adresses nationale.
inline constexpr std::string_view BAN_LOG_TAG = "[ban proxy]";
inline constexpr const char* BAN_BASE_URL_ENV = "VENTREL_BAN_BASE_URL";
inline constexpr std::string_view BAN_DEFAULT_BASE_URL = "https://api-adresse.data.gouv.fr";
inline constexpr std::string_view BAN_SEARCH_PATH = "/search/?";

// Serveur de glyphes des cartes OACI : une plage absente du dossier des polices y est prise une
// fois, sous {adresse}/{pile de polices}/{plage}.pbf.
inline constexpr const char* GLYPHS_BASE_URL_ENV = "VENTREL_GLYPHS_BASE_URL";
inline constexpr std::string_view GLYPHS_DEFAULT_BASE_URL = "https://protomaps.github.io/basemaps-assets/fonts";

// Overpass : quatre instances publiques lancées l'une après l'autre et mises en course.
inline constexpr std::string_view OVERPASS_LOG_TAG = "[overpass proxy]";
inline constexpr std::size_t OVERPASS_MIRROR_COUNT = 4;
struct OverpassMirror {
    const char* base_url_env;
    std::string_view default_base_url;
    std::string_view path;
};
inline constexpr std::array<OverpassMirror, OVERPASS_MIRROR_COUNT> OVERPASS_MIRRORS = {{
    {"VENTREL_OVERPASS_1_BASE_URL", "https://overpass-api.de", "/api/interpreter"},
    {"VENTREL_OVERPASS_2_BASE_URL", "https://overpass.kumi.systems", "/api/interpreter"},
    {"VENTREL_OVERPASS_3_BASE_URL", "https://maps.mail.ru", "/osm/tools/overpass/api/interpreter"},
    {"VENTREL_OVERPASS_4_BASE_URL", "https://overpass.private.coffee", "/api/interpreter"},
}};
// Une réponse ordinaire pèse environ 70 ko ; au-delà, l'instance n'est pas crue.
inline constexpr std::size_t OVERPASS_MAX_BODY_BYTES = 16 * 1024 * 1024;
// L'instance principale refuse les agents utilisateurs génériques.
inline constexpr std::string_view OVERPASS_USER_AGENT = "VENTREL/0.34.3 (VFR flight planning app)";
inline constexpr std::chrono::milliseconds OVERPASS_STAGGER_DELAY{3000};
inline constexpr std::chrono::milliseconds OVERPASS_ATTEMPT_TIMEOUT{30000};
inline constexpr std::string_view OVERPASS_EMPTY_QUERY = "Requête Overpass vide.";
inline constexpr std::string_view OVERPASS_NONE_AVAILABLE = "Aucune instance Overpass disponible.";

}  // namespace ventrel_lib::proxies

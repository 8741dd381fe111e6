#pragma once

// Écriture des changements venus des autres installations : une version distante ne remplace
// jamais une ligne locale modifiée ici plus tard qu'elle.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"
#include "persistence/synced_table.hpp"
#include "persistence/user_waypoint.hpp"

namespace ventrel_lib::persistence {

struct RemoteNavigation {
    std::string id;
    std::string name;
    std::string nav_date;
    std::int64_t sort_order = 0;
    nlohmann::json doc;
    std::int64_t updated_at_ms = 0;
};

struct RemoteFlightTrack {
    std::string id;
    std::string name;
    std::int64_t started_at_ms = 0;
    nlohmann::json doc;
    std::int64_t updated_at_ms = 0;
};

// Sous le verrou de l'appelant. Vrai quand la ligne locale, modifiée ici, est strictement plus
// récente que la version distante ; à égalité, et pour une ligne propre, la version distante passe.
// Sans ligne, une pierre tombale plus récente que la version distante l'emporte de même.
Result<bool> local_row_wins(const Connection& connection, SyncedTable table, std::string_view key,
                            std::int64_t remote_ms);

// Chacune rend « appliqué » : vrai quand la version distante a été écrite (ligne propre).
Result<bool> store_remote_navigation(AppDb& db, const RemoteNavigation& navigation);
Result<bool> store_remote_aircraft(AppDb& db, const std::string& id, const nlohmann::json& doc, std::int64_t remote_ms);
Result<bool> store_remote_user_waypoint(AppDb& db, const UserWaypoint& waypoint);
Result<bool> store_remote_flight_track(AppDb& db, const RemoteFlightTrack& track);
// Sans pierre tombale : la suppression vient d'ailleurs et n'a rien à rejouer.
Result<bool> apply_remote_delete(AppDb& db, std::string_view entity, const std::string& id, std::int64_t remote_ms);
// Fusionne les préférences partagées reçues dans la ligne « prefs » (jamais de clé retirée).
Result<bool> store_remote_prefs(AppDb& db, const nlohmann::json& shared, std::int64_t remote_ms);

// Les dix clés de préférences qui voyagent entre installations, dans cet ordre.
inline constexpr std::string_view SHARED_PREFERENCE_KEYS[] = {
    "aspFilters",      "aptFilters",       "aptFilterLogicVersion", "routeHeadingMode", "routeSnapEnabled",
    "routeVisible",    "drawingsVisible",  "vacAutoDisplay",        "language",         "selectedAircraftProfileId"};
// Un nouvel objet des clés partagées que la valeur possède ; une valeur non objet donne {}.
nlohmann::json shared_prefs(const nlohmann::json& value);

}  // namespace ventrel_lib::persistence

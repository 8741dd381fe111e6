#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"
#include "persistence/synced_table.hpp"
#include "persistence/user_waypoint.hpp"

namespace ventrel_lib::persistence {

// Sous le verrou de l'appelant : insère ou remplace la ligne (une ligne existante garde
// `created_at`).
Status upsert_user_waypoint_row(const Connection& connection, const UserWaypoint& waypoint, DirtyWrite dirty);

// Horodatages vides ou blancs remplacés par l'heure de l'écriture ; `created_at` gardé ensuite.
Status put_user_waypoint(AppDb& db, UserWaypoint waypoint);
// Par nom, sans égard à la casse.
Result<nlohmann::ordered_json> get_user_waypoints(AppDb& db);
Status delete_user_waypoint(AppDb& db, const std::string& id);

}  // namespace ventrel_lib::persistence

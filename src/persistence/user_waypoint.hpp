#pragma once

// Point personnel de l'utilisateur : enregistrement fixe de sept membres.

#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace ventrel_lib::persistence {

struct UserWaypoint {
    std::string id;
    std::string name;
    double lat = 0.0;
    double lng = 0.0;
    std::string note;
    std::string created_at;
    std::string updated_at;
};

// Depuis un objet (membres exacts, autres ignorés, « note » facultative) ou un tableau des sept
// valeurs dans l'ordre ; sinon le message du lecteur (« missing field `lat` », …).
Result<UserWaypoint> read_user_waypoint(const nlohmann::json& value);
// Les sept membres, « note » compris, dans l'ordre de l'enregistrement.
nlohmann::ordered_json write_user_waypoint(const UserWaypoint& waypoint);
// Valide un argument de commande sans le garder.
Status check_user_waypoint(const nlohmann::json& value);

}  // namespace ventrel_lib::persistence

#pragma once

// Éléments distants de la synchronisation (objets JSON du serveur) vers le magasin, et éléments
// poussés tirés des réglages.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::sync {

// Chacune rend « appliqué ». Un élément sans id texte non vide n'est pas appliqué ; un
// `deletedAt` fini en fait une suppression distante.
Result<bool> apply_remote_nav(persistence::AppDb& db, const nlohmann::json& item);
Result<bool> apply_remote_aircraft(persistence::AppDb& db, const nlohmann::json& item);
Result<bool> apply_remote_waypoint(persistence::AppDb& db, const nlohmann::json& item);
Result<bool> apply_remote_track(persistence::AppDb& db, const nlohmann::json& item);
// Seul « prefs.shared » sans `deletedAt` : les réglages ne sont jamais supprimés.
Result<bool> apply_remote_setting(persistence::AppDb& db, const nlohmann::json& item);
// {entity, winner} d'un conflit de poussée : le gagnant passe par l'application de son entité.
Result<bool> apply_conflict(persistence::AppDb& db, const nlohmann::json& conflict);

// Élément poussé de la ligne « prefs » : seulement quand ses clés partagées ne sont pas vides.
std::optional<nlohmann::json> setting_push_item(std::string_view key, const nlohmann::json& value,
                                                std::int64_t updated_at_ms);

}  // namespace ventrel_lib::sync

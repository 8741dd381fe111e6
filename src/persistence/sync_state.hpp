#pragma once

// Valeurs libres de la synchronisation (table sync_state) : curseurs de tirage et heure du
// dernier contact avec le service distant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::persistence {

inline constexpr std::string_view CURSOR_NAVIGATIONS_KEY = "cursor_navigations_seq";
inline constexpr std::string_view CURSOR_AIRCRAFT_KEY = "cursor_aircraft_seq";
inline constexpr std::string_view CURSOR_WAYPOINTS_KEY = "cursor_waypoints_seq";
inline constexpr std::string_view CURSOR_SETTINGS_KEY = "cursor_settings_seq";
inline constexpr std::string_view CURSOR_TRACKS_KEY = "cursor_tracks_seq";
inline constexpr std::string_view LAST_ONLINE_MS_KEY = "last_online_ms";

// La valeur, ou rien quand la clé n'a pas de ligne.
Result<std::optional<std::string>> read_sync_value(AppDb& db, std::string_view key);
Status write_sync_value(AppDb& db, std::string_view key, std::string_view value);

// Curseur stocké en entier décimal signé sur 64 bits ; absent, illisible ou lecture en échec : 0,
// soit un tirage depuis le début, qui ne perd rien.
std::int64_t read_cursor(AppDb& db, std::string_view key);
// Un curseur non enregistré fait seulement relire des changements déjà appliqués : échec ignoré.
void set_cursor(AppDb& db, std::string_view key, std::int64_t cursor);
// Heure du dernier échange réussi ; rien quand elle manque ou ne se lit pas.
std::optional<std::int64_t> read_last_online_ms(AppDb& db);
// last_online_ms = now_ms ; une heure non enregistrée n'est qu'un affichage en retard : échec ignoré.
void mark_online(AppDb& db);

}  // namespace ventrel_lib::persistence

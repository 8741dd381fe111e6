#include "persistence/schema.hpp"

#include <array>
#include <string>

namespace ventrel_lib::persistence {

namespace {

constexpr const char* SCHEMA_SCRIPT = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY NOT NULL,
  value_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS navigations (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  nav_date TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  data_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS aircraft_profiles (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  ground_speed_kt REAL NOT NULL,
  climb_rate_fpm REAL NOT NULL,
  descent_rate_fpm REAL NOT NULL,
  fuel_burn_lph REAL NOT NULL DEFAULT 0,
  fuel_capacity_l REAL NOT NULL DEFAULT 0,
  tick_interval_min INTEGER NOT NULL DEFAULT 1,
  data_json TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS user_waypoints (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  lat REAL NOT NULL,
  lng REAL NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS flight_tracks (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  started_at_ms INTEGER NOT NULL,
  summary_json TEXT NOT NULL,
  data_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS cache_entries (
  namespace TEXT NOT NULL,
  key TEXT NOT NULL,
  value_json TEXT NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  read_at_ms INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (namespace, key)
);
CREATE TABLE IF NOT EXISTS auth_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  user_id TEXT NOT NULL,
  email TEXT,
  access_token TEXT NOT NULL,
  refresh_token TEXT NOT NULL,
  jwt_exp_ms INTEGER NOT NULL,
  role TEXT,
  jwks_json TEXT,
  jwks_fetched_at_ms INTEGER NOT NULL DEFAULT 0,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_state (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_tombstones (
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  deleted_at_ms INTEGER NOT NULL,
  PRIMARY KEY (entity, entity_id)
);
CREATE INDEX IF NOT EXISTS idx_navigations_sort_order ON navigations(sort_order);
)sql";

// Colonnes ajoutées depuis les premières versions du fichier, dans l'ordre historique.
constexpr std::array<const char*, 8> COLUMN_MIGRATIONS = {
    "ALTER TABLE aircraft_profiles ADD COLUMN fuel_burn_lph REAL NOT NULL DEFAULT 0",
    "ALTER TABLE aircraft_profiles ADD COLUMN fuel_capacity_l REAL NOT NULL DEFAULT 0",
    "ALTER TABLE aircraft_profiles ADD COLUMN tick_interval_min INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE aircraft_profiles ADD COLUMN data_json TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE cache_entries ADD COLUMN read_at_ms INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE navigations ADD COLUMN dirty INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE aircraft_profiles ADD COLUMN dirty INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE settings ADD COLUMN dirty INTEGER NOT NULL DEFAULT 1",
};

constexpr const char* READ_TIME_BACKFILL = "UPDATE cache_entries SET read_at_ms = updated_at_ms WHERE read_at_ms = 0";

constexpr const char* INDEX_SCRIPT = R"sql(
CREATE INDEX IF NOT EXISTS idx_cache_entries_purge ON cache_entries(namespace, read_at_ms);
CREATE INDEX IF NOT EXISTS idx_navigations_dirty ON navigations(dirty);
CREATE INDEX IF NOT EXISTS idx_aircraft_profiles_dirty ON aircraft_profiles(dirty);
CREATE INDEX IF NOT EXISTS idx_settings_dirty ON settings(dirty);
CREATE INDEX IF NOT EXISTS idx_user_waypoints_dirty ON user_waypoints(dirty);
CREATE INDEX IF NOT EXISTS idx_flight_tracks_dirty ON flight_tracks(dirty);
)sql";

bool is_duplicate_column(const std::string& message) {
    return message.starts_with("duplicate column name");
}

}  // namespace

Status prepare_schema(const Connection& connection) {
    if (auto created = connection.execute_batch(SCHEMA_SCRIPT); !created) return created;

    // Seule la colonne déjà présente veut dire « déjà migré » ; un disque plein ou un fichier
    // verrouillé fait échouer l'ouverture au lieu de passer pour une migration faite.
    for (const char* migration : COLUMN_MIGRATIONS) {
        auto added = connection.execute_batch(migration);
        if (!added && !is_duplicate_column(added.error())) return added;
    }
    if (auto backfilled = connection.execute_batch(READ_TIME_BACKFILL); !backfilled) return backfilled;
    return connection.execute_batch(INDEX_SCRIPT);
}

}  // namespace ventrel_lib::persistence

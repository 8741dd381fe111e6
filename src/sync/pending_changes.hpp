#pragma once

#include <cstdint>

#include "persistence/app_db.hpp"

namespace ventrel_lib::sync {

// Lectures limitées de la poussée.
inline constexpr std::int64_t PUSH_LIMIT_ROWS = 200;
inline constexpr std::int64_t PUSH_LIMIT_FLIGHT_TRACKS = 5;
inline constexpr std::int64_t PUSH_LIMIT_TOMBSTONES = 200;

// Changements locaux en attente de poussée ; une lecture en échec compte 0.
std::uint64_t pending_count(persistence::AppDb& db);

}  // namespace ventrel_lib::sync

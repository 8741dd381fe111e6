#pragma once

#include <cstdint>
#include <string_view>

namespace ventrel_lib::persistence {

// `updated_at` d'une ligne en millisecondes ; un texte illisible est signalé et remplacé par
// `fallback_ms` : la version locale est alors privilégiée.
std::int64_t row_time_ms(std::string_view updated_at, std::int64_t fallback_ms);

}  // namespace ventrel_lib::persistence

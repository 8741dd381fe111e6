#pragma once

// Cycle AIRAC (rythme de publication de 28 jours) d'un instant UTC. Même règle que le module
// data/airac de la page : les deux côtés donnent le même début et le même identifiant.

#include <chrono>
#include <cstdint>
#include <string>

namespace ventrel_lib::airac {

using AiracPeriod = std::chrono::duration<std::int64_t, std::ratio<2'419'200>>;

// Début du cycle « 2001 », un jeudi à 00:00 UTC.
inline constexpr std::chrono::sys_days AIRAC_EPOCH{std::chrono::year{2020} / std::chrono::January / 2};
inline constexpr AiracPeriod AIRAC_PERIOD{1};

// Rang du cycle depuis l'époque, arrondi vers le bas (négatif avant l'époque).
std::int64_t cycle_index(std::chrono::system_clock::time_point at);
std::chrono::sys_seconds cycle_start(std::chrono::system_clock::time_point at);
std::chrono::sys_seconds next_cycle_start(std::chrono::system_clock::time_point at);

// « AANN » : année du début du cycle sur deux chiffres, puis rang du cycle dans cette année.
std::string cycle_id(std::chrono::system_clock::time_point at);

}  // namespace ventrel_lib::airac

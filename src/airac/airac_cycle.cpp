#include "airac/airac_cycle.hpp"

#include <cstdio>

namespace ventrel_lib::airac {

namespace {

using std::chrono::sys_seconds;

sys_seconds start_of(std::int64_t index) {
    return sys_seconds(AIRAC_EPOCH) + std::chrono::seconds(AiracPeriod(index));
}

// Premier cycle qui commence le 1er janvier de l'année ou après : arrondi vers le haut.
std::int64_t first_index_of(std::chrono::year year) {
    const sys_seconds new_year(std::chrono::sys_days(year / std::chrono::January / 1));
    return std::chrono::ceil<AiracPeriod>(new_year - sys_seconds(AIRAC_EPOCH)).count();
}

}  // namespace

std::int64_t cycle_index(std::chrono::system_clock::time_point at) {
    // Plancher sur le temps exact écoulé : une heure avant un début appartient au cycle précédent.
    return std::chrono::floor<AiracPeriod>(at - std::chrono::system_clock::time_point(AIRAC_EPOCH)).count();
}

sys_seconds cycle_start(std::chrono::system_clock::time_point at) { return start_of(cycle_index(at)); }

sys_seconds next_cycle_start(std::chrono::system_clock::time_point at) { return start_of(cycle_index(at) + 1); }

std::string cycle_id(std::chrono::system_clock::time_point at) {
    const std::int64_t index = cycle_index(at);
    const std::chrono::year_month_day start{std::chrono::floor<std::chrono::days>(start_of(index))};
    // Le rang vient des débuts de cycle, jamais du jour de l'année divisé par 28.
    const std::int64_t rank = index - first_index_of(start.year()) + 1;
    const int year = static_cast<int>(start.year());
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02lld", ((year % 100) + 100) % 100, static_cast<long long>(rank));
    return text;
}

}  // namespace ventrel_lib::airac

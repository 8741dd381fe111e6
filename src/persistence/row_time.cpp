/*
 * Converts a row's date text to milliseconds; the caller picks the fallback to suit its side of
 * the comparison, now for a local row and 0 for a remote one.
 */
#include "persistence/row_time.hpp"

#include <iostream>

#include "common/time_text.hpp"

namespace ventrel_lib::persistence {

std::int64_t row_time_ms(std::string_view updated_at, std::int64_t fallback_ms) {
    if (auto ms = ms_from_rfc3339(updated_at)) return *ms;
    std::cerr << "[sync] date illisible « " << updated_at << " », version locale privilégiée" << std::endl;
    return fallback_ms;
}

}  // namespace ventrel_lib::persistence

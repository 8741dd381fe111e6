/*
 * Holds the counters of a synchronisation cycle and turns them into the JSON answer given to the
 * page.
 */
#pragma once

// Bilan d'un cycle de synchronisation, réponse de « sync_now » et de « sync_status ».

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace ventrel_lib::sync {

struct SyncReport {
    std::uint64_t pushed = 0;
    std::uint64_t pulled = 0;
    std::uint64_t deletions_sent = 0;
    std::uint64_t conflicts = 0;
    std::uint64_t pending = 0;
    std::optional<std::int64_t> last_online_ms;
};

// {"pushed","pulled","deletionsSent","conflicts","pending","lastOnlineMs"}, dans cet ordre.
inline nlohmann::ordered_json sync_report_json(const SyncReport& report) {
    // The ordered variant keeps insertion order, so the order of the assignments below is the
    // order of the output.
    nlohmann::ordered_json value;
    value["pushed"] = report.pushed;
    value["pulled"] = report.pulled;
    value["deletionsSent"] = report.deletions_sent;
    value["conflicts"] = report.conflicts;
    value["pending"] = report.pending;
    // Without a known time the member is still present, as null.
    value["lastOnlineMs"] = report.last_online_ms ? nlohmann::ordered_json(*report.last_online_ms) : nullptr;
    return value;
}

}  // namespace ventrel_lib::sync

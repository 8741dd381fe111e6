/*
 * Cleans a list of station identifiers by trimming, uppercasing and checking each one, then
 * keeping its first appearance. One invalid entry fails the whole list, and the message quotes it
 * as it was received.
 */
#include "noaa/noaa_ids.hpp"

#include <algorithm>
#include <unordered_set>

#include "common/white_space.hpp"
#include "noaa/noaa_constants.hpp"

namespace ventrel_lib {

namespace {

// Explicit ranges rather than std::isalnum, which depends on the locale and is undefined for
// negative char values.
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

Result<std::vector<std::string>> normalize_noaa_ids(const std::vector<std::string>& ids) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const std::string& entry : ids) {
        std::string id(trim_white_space(entry));
        // Seules les lettres ASCII changent de casse : « ÉTAM » garde ses 5 octets et tombe.
        std::ranges::transform(id, id.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
        if (id.size() != 4 || !std::ranges::all_of(id, is_ascii_alnum)) {
            return fail("Identifiant NOAA invalide: " + entry);
        }
        // « lfpg » then « LFPG » leaves one entry, so the limit below counts distinct stations.
        if (seen.insert(id).second) kept.push_back(std::move(id));
    }
    if (kept.empty()) return fail("Aucun identifiant NOAA à requêter.");
    if (kept.size() > noaa::NOAA_MAX_IDS) {
        return fail("Lot NOAA trop grand: " + std::to_string(kept.size()) + " identifiants, limite " +
                    std::to_string(noaa::NOAA_MAX_IDS) + ".");
    }
    return kept;
}

}  // namespace ventrel_lib

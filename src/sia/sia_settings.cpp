/*
 * Derives the accepted hosts from the three configured addresses afresh on each call.
 */
#include "sia/sia_settings.hpp"

#include "sia/sia_common.hpp"

namespace ventrel_lib::sia {

std::vector<std::string> SiaSettings::hosts() const {
    return sia_hosts({sofia_base_url, eaip_base_url, supaip_base_url});
}

}  // namespace ventrel_lib::sia

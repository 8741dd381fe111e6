#include "oaci_data/chart_warm_up.hpp"

#include <system_error>
#include <thread>

#include "common/panic.hpp"
#include "oaci_data/country_regions.hpp"
#include "oaci_data/world_relief.hpp"

namespace ventrel_lib::oaci_data {

void start_chart_warm_up() {
    try {
        std::thread([] {
            world_relief_digest();
            warm_country_regions();
        }).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
}

}  // namespace ventrel_lib::oaci_data

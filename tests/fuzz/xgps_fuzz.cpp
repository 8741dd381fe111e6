// Trames XGPS du réseau : toute trame est lue sans faute, et un point accepté reste dans ses bornes.

#include <cmath>
#include <cstdint>
#include <span>

#include "fuzz_support.hpp"
#include "simulation/xgps_datagram.hpp"

// The reader gets the raw bytes, while the text view of the same bytes serves the checks and the
// failure message. A refused datagram is a normal result and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ventrel_fuzz::require;
    const auto text = ventrel_fuzz::as_text(data, size);
    const auto fix = ventrel_lib::simulation::parse_xgps(std::as_bytes(std::span(data, size)));
    if (!fix) return 0;
    require(ventrel_lib::is_valid_utf8(text), "trame hors UTF-8 acceptée", text);
    require(text.find("XGPS") != std::string_view::npos, "trame sans XGPS acceptée", text);
    require(std::isfinite(fix->altitude), "altitude non finie", text);
    // NaN fails these comparisons as well, so the position needs no separate test for finite
    // values as the altitude does.
    require(std::abs(fix->latitude) <= 90 && std::abs(fix->longitude) <= 180, "position hors bornes", text);
    // 360 is excluded because it is the same heading as 0.
    require(fix->heading >= 0 && fix->heading < 360, "route hors de [0, 360)", text);
    require(fix->speed >= 0, "vitesse négative", text);
    return 0;
}

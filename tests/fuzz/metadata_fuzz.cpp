// Les deux fichiers de métadonnées installés (« oaci-data.json », « metadata.json ») : lus,
// réécrits, relus à l'identique.

#include <cstdint>

#include "fuzz_support.hpp"
#include "geojson_data/installed_metadata.hpp"
#include "oaci_data/installed_metadata.hpp"

namespace {

using namespace ventrel_lib;
using ventrel_fuzz::require;
using ventrel_fuzz::require_utf8;

// A refused text ends the check once its message has been tested; an accepted one must survive
// writing and a second reading.
void check_chart_metadata(std::string_view text) {
    auto metadata = oaci_data::parse_oaci_metadata(text);
    if (!metadata) {
        require_utf8(metadata.error(), "message de oaci-data.json hors UTF-8");
        return;
    }
    auto written = oaci_data::oaci_metadata_text(*metadata);
    // Ce qui a été lu s'écrit : seul un texte hors UTF-8 serait refusé, et le lecteur n'en laisse pas passer.
    require(written.ok(), "oaci-data.json lu mais pas réécrit", text);
    auto reread = oaci_data::parse_oaci_metadata(*written);
    // Values are compared, not texts, so the spacing of the input plays no part. The ok() test
    // comes first because a failed second reading holds no value to compare.
    require(reread.ok() && *reread == *metadata, "oaci-data.json changé par l'aller-retour", *written);
}

// Unlike the chart reader, this one can succeed while skipping records, so its result carries both
// the metadata and the skipped ones.
void check_layer_metadata(std::string_view text) {
    auto reading = geojson_data::parse_installed_metadata(text);
    if (!reading) {
        require_utf8(reading.error(), "message de metadata.json hors UTF-8");
        return;
    }
    for (const auto& skipped : reading->skipped_records) require_utf8(skipped, "enregistrement sauté hors UTF-8");
    auto written = geojson_data::installed_metadata_text(reading->metadata);
    require(written.ok(), "metadata.json lu mais pas réécrit", text);
    auto reread = geojson_data::parse_installed_metadata(*written);
    // The second reading must skip nothing: records dropped the first time are not in the metadata
    // given to the writer, so the written text should hold only readable ones.
    require(reread.ok() && reread->skipped_records.empty() && reread->metadata == reading->metadata,
            "metadata.json changé par l'aller-retour", *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ventrel_fuzz::as_text(data, size);
    check_chart_metadata(text);
    check_layer_metadata(text);
    return 0;
}

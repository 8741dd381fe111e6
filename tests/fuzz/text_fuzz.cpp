// Texte JSON (lecture stricte, écriture compacte, avec ou sans arbre), UTF-8 et horodatages : lectures et
// allers-retours.

#include <cstdint>
#include <cstring>
#include <string>

#include "common/compact_json.hpp"
#include "common/json_text.hpp"
#include "common/time_text.hpp"
#include "common/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace ventrel_lib;
using ventrel_fuzz::require;
using ventrel_fuzz::require_utf8;

// The strict reader is the reference. The writer without a tree may refuse a text that the strict
// reader accepts, but it must not accept one that the strict reader refuses.
void check_json(std::string_view text) {
    auto document = parse_json_document(text);
    const auto compact = compact_json_text(text);
    if (!document) {
        require(!compact, "texte refusé par la lecture stricte écrit sans arbre", text);
        require_utf8(document.error(), "faute JSON hors UTF-8");
        return;
    }
    auto written = to_json_text(document->value);
    require(written.ok(), "valeur lue mais pas écrite", text);
    // When both writers succeed, their texts must match byte for byte.
    require(!compact || *compact == *written, "écriture sans arbre différente de celle de l'arbre", text);
    auto reread = parse_json_text(*written);
    require(reread.ok() && *reread == document->value, "JSON changé par l'aller-retour", *written);
    // This compares texts because equality of values is looser: nlohmann counts 1 and 1.0 as equal
    // although they are written differently. A failed second write falls back to an empty text and
    // stops here as well.
    require(to_json_text(*reread).value_or("") == *written, "écriture JSON instable", *written);
}

// Repair must give valid UTF-8 for any bytes, leave valid text untouched, and mark a fault with
// the replacement character, which is EF BF BD in UTF-8.
void check_utf8(std::string_view bytes) {
    const std::string repaired = repair_utf8(bytes);
    require(is_valid_utf8(repaired), "réparation hors UTF-8", bytes);
    if (is_valid_utf8(bytes)) {
        require(repaired == bytes, "texte UTF-8 changé par la réparation", bytes);
    } else {
        require(repaired.find("\xEF\xBF\xBD") != std::string::npos, "faute UTF-8 sans U+FFFD", bytes);
    }
}

// Uses the input twice: as a written time, then through its first eight bytes as a number. A text
// that is not a time still reaches the second part.
void check_time_text(std::string_view text) {
    // Au-delà de l'an 9999, l'année porte un signe que RFC 3339 ne lit pas : pas d'aller-retour.
    const auto rfc3339_year = [](const std::string& written) { return !written.empty() && written[0] >= '0' && written[0] <= '9'; };
    if (const auto ms = ms_from_rfc3339(text)) {
        auto iso = iso_from_ms(*ms);
        require(iso.ok(), "heure lue mais pas écrite", text);
        // Milliseconds are compared and not texts, since one instant can be written in several
        // ways: 12:00:00+02:00 and 10:00:00Z are the same time.
        if (rfc3339_year(*iso)) require(ms_from_rfc3339(*iso) == *ms, "heure changée par l'aller-retour", *iso);
    }
    // Les huit premiers octets comme nombre signé : les bords de int64 compris.
    if (text.size() < sizeof(std::int64_t)) return;
    std::int64_t value = 0;
    // memcpy is used because the input need not be aligned for an int64, and reading it through a
    // cast pointer would be undefined.
    std::memcpy(&value, text.data(), sizeof value);
    if (auto iso = iso_from_ms(value)) {
        if (rfc3339_year(*iso)) require(ms_from_rfc3339(*iso) == value, "millisecondes changées par l'aller-retour", *iso);
    } else {
        require_utf8(iso.error(), "refus d'heure hors UTF-8");
    }
    // Here the same number is taken as seconds. A refusal or a year outside the plain digits skips
    // the check.
    if (auto seconds = utc_seconds_text(value); seconds && rfc3339_year(*seconds)) {
        const auto ms = ms_from_rfc3339(*seconds);
        // A time in whole seconds is a multiple of 1000 ms, so the division is exact below zero
        // too: -1 s reads as -1000 ms and gives back -1.
        require(ms.has_value() && *ms / 1000 == value, "secondes changées par l'aller-retour", *seconds);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ventrel_fuzz::as_text(data, size);
    check_json(text);
    check_utf8(text);
    check_time_text(text);
    return 0;
}

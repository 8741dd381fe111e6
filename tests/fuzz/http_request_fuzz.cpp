// Requêtes de la boucle locale : en-tête Range, cible (chemin, requête, captures), décodage
// « %XX », noms et clés de la distribution, chemins des fichiers de la page.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string>
#include <variant>

#include "common/percent_decoding.hpp"
#include "fuzz_support.hpp"
#include "loopback/capture_parsing.hpp"
#include "loopback/origin_guard.hpp"
#include "loopback/router.hpp"
#include "oaci_data/paths.hpp"
#include "oaci_data/requested_range.hpp"
#include "shell/assets/request_path.hpp"

namespace {

using namespace ventrel_lib;
using ventrel_fuzz::require;
using ventrel_fuzz::require_utf8;

// Has no trailing slash: check_texts tests for BASE plus "/" and then skips BASE.size() + 1
// characters to get back to the encoded key.
constexpr std::string_view BASE = "https://distribution.test/oaci/v1";

// The route table needs a handler for each method, but check_target only reads what route()
// matched and never runs it.
runtime::Task<loopback::Response> never_called(const loopback::RouteRequest&) { co_return loopback::Response{}; }

// The table is built on the first call and kept for the life of the process, so later inputs pay
// only for the matching. Its patterns cover a capture of the rest of the path, several captures in
// one path, and a path with two methods.
const loopback::Router& router() {
    static const loopback::Router table([] {
        std::vector<loopback::Route> routes;
        routes.emplace_back("/oaci-data/*file", std::vector<loopback::MethodHandler>{{loopback::Method::get, never_called}});
        // This is the one route with Unsigned32 captures, so it alone reaches the check in
        // check_target that compares the count of numbers with the count of captures.
        routes.emplace_back("/otm/:z/:x/:y", std::vector<loopback::MethodHandler>{{loopback::Method::get, never_called}},
                            loopback::Captures::Unsigned32);
        routes.emplace_back("/weather-cache/*key",
                            std::vector<loopback::MethodHandler>{{loopback::Method::get, never_called},
                                                                 {loopback::Method::put, never_called}});
        return routes;
    }());
    return table;
}

// Places the value in a real request header before reading it, so the reader gets it as it would
// from a request. A refusal becomes nullopt, but only after its status has been checked as 416.
std::optional<oaci_data::RequestedRange> range_for(std::string_view value, std::uint64_t length) {
    loopback::RequestHeader header;
    header.set(loopback::bhttp::field::range, value);
    auto range = oaci_data::requested_range(header, length);
    if (!range) {
        require(range.error().result() == loopback::HttpStatus::range_not_satisfiable, "refus de plage autre que 416");
        return std::nullopt;
    }
    return *range;
}

// Reads the value as it came, then once more with its unit in lower case, and compares the two
// outcomes.
void check_range(std::string_view value, std::uint64_t length) {
    const auto range = range_for(value, length);
    if (range) {
        require(range->status == loopback::HttpStatus::partial_content, "plage lue sans 206", value);
        // The last position is inclusive: with a length of 1000, 999 passes and 1000 does not.
        // With a length of 0 the condition cannot hold, so an empty file must refuse whatever
        // range is asked.
        require(range->first <= range->last && range->last < length, "plage hors du fichier", value);
    }
    // L'unité se compare sans la casse : « Bytes=0-9 » vaut « bytes=0-9 ».
    const auto start = value.find_first_not_of(" \t");
    // Six is the length of "bytes=". A shorter remainder cannot hold the unit, and the transform
    // below would run past the end of the string. A value made of blanks leaves through npos,
    // before the subtraction.
    if (start == value.npos || value.size() - start < 6) return;
    std::string lowered(value);
    // Only the six characters of the unit are lowered. The cast to unsigned char is needed because
    // std::tolower is undefined for negative char values.
    std::transform(lowered.begin() + static_cast<std::ptrdiff_t>(start),
                   lowered.begin() + static_cast<std::ptrdiff_t>(start) + 6, lowered.begin() + static_cast<std::ptrdiff_t>(start),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (lowered == value) return;
    const auto same = range_for(lowered, length);
    // Both readings must be refused, or both accepted with the same bounds. The bounds are read
    // only when both ranges exist, because has_value is compared first.
    require(range.has_value() == same.has_value() &&
                (!range || (range->first == same->first && range->last == same->last)),
            "unité de plage sensible à la casse", value);
}

// Checks the cut between path and query, then sends the whole target through the route table.
void check_target(std::string_view target) {
    const auto split = loopback::split_target(target);
    if (target.find('?') != target.npos) {
        // Gluing the parts back must give the target: "/otm/1/2/3?a=b" comes back from
        // "/otm/1/2/3" and "a=b". With several question marks, this equality does not settle which
        // one made the cut.
        require(std::string(split.path) + "?" + std::string(split.raw_query) == target, "cible mal coupée", target);
    } else {
        require(split.path == target && split.raw_query.empty(), "cible sans requête coupée", target);
    }
    // Method, host and origin stay constant, so the input changes the target alone.
    loopback::RequestHeader header;
    header.method(loopback::Method::get);
    header.target(target);
    header.set(loopback::bhttp::field::host, "127.0.0.1:14300");
    header.set(loopback::bhttp::field::origin, "ventrel-app://localhost");
    const auto routed = router().route(header);
    // Only a match is looked into; the other outcomes of route() are accepted as they are.
    if (const auto* matched = std::get_if<loopback::MatchedRoute>(&routed)) {
        for (const auto& capture : matched->captures) require_utf8(capture, "capture décodée hors UTF-8");
        if (matched->route->captures == loopback::Captures::Unsigned32) {
            require(matched->numbers.size() == matched->captures.size(), "captures numériques incomplètes", target);
        }
    }
}

// The same bytes serve in turn as plain text, capture, number, file name, distribution key and
// page path. A refusal by one reader does not stop the next ones.
void check_texts(std::string_view text) {
    // Encodé puis décodé : le texte revient ; l'encodage ne laisse que des octets non réservés.
    const std::string encoded = percent_encoded(text);
    require(percent_decoded(encoded) == text, "percent-encodage non réversible", text);
    require(std::ranges::all_of(encoded, [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' ||
                       c == '%';
            }),
            "octet réservé laissé par l'encodage", encoded);

    if (auto capture = loopback::decode_capture(text)) {
        require_utf8(*capture, "capture acceptée hors UTF-8");
    } else {
        require_utf8(capture.error(), "message de capture hors UTF-8");
    }
    // The reference reading uses 64 bits, so 4294967296 wrongly read as 0 would show up as a
    // difference. It must also consume the whole text, which rules out an accepted "12x".
    if (auto number = loopback::parse_u32_capture(text)) {
        std::uint64_t reread = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), reread);
        require(error == std::errc() && end == text.data() + text.size() && reread == *number, "entier mal lu", text);
    }

    if (auto name = oaci_data::safe_name(text)) {
        require(name->find('/') == std::string::npos && *name != "." && *name != "..", "nom simple accepté à tort", text);
        // The name is tested again once decoded: "%2e%2e" holds no slash and is not "..", yet it
        // decodes to "..".
        const std::string decoded = percent_decoded(*name);
        require(decoded.find('/') == std::string::npos && decoded != "." && decoded != "..", "nom encodé accepté à tort",
                text);
    }
    auto url = oaci_data::distribution_object_url(BASE, text);
    if (url) {
        require(url->starts_with(std::string(BASE) + "/"), "adresse hors de la base", text);
        // The substr call relies on the check above, which stops the process unless the address
        // starts with the base and a slash. Decoding what follows must give the key back byte for
        // byte.
        require(percent_decoded(url->substr(BASE.size() + 1)) == text, "clé mal encodée dans l'adresse", text);
    } else {
        require_utf8(url.error(), "message de clé hors UTF-8");
    }

    require_utf8(shell::asset_path_from_request(text), "chemin de la page hors UTF-8");
    (void)loopback::is_trusted_origin(text);
    (void)loopback::is_loopback_host(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ventrel_fuzz::as_text(data, size);
    // Longueurs de fichier : vide, un octet, petite, aux bords de 64 bits.
    for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, UINT64_MAX}) {
        check_range(text, length);
    }
    check_target(text);
    check_texts(text);
    return 0;
}

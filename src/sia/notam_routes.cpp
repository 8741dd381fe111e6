/*
 * Turns a page's query into two SOFIA forms and answers with the bulletin they produce. Each
 * handler checks its parameters first, so a refused value gives a 400 before run_pib_session is
 * called. The fields shared by both bulletins come from common_fields, then each handler adds its
 * own. A copy becomes the session-saving form, the original becomes the search form, and both go
 * to run_pib_session, whose result bulletin_answer turns into a 200 or a 502.
 */
#include "sia/notam_routes.hpp"

#include <algorithm>
#include <iostream>

#include "loopback/replies.hpp"
#include "sia/pib_fields.hpp"
#include "sia/query_params.hpp"
#include "sia/sia_common.hpp"
#include "sia/sofia_session.hpp"

namespace ventrel_lib::sia {

namespace {

using loopback::HttpStatus;
using loopback::Response;

constexpr std::string_view ICAOS_INVALID = "Paramètre icaos invalide (codes OACI séparés par des virgules).";
constexpr std::string_view ROUTE_INVALID =
    "Paramètre route invalide : OACI départ et destination requis, points intermédiaires OACI ou "
    "DDMM[NS]DDDMM[EW].";
constexpr std::string_view DURATION_INVALID = "Durée invalide (format HHMM, 0001 à 9600).";

constexpr FormValue TRAFFIC{"traffic", "VI", ValueShape::Letters};
// Paired by index with ROUTE_FIELD_NAMES, so both arrays need the same order and length: index 3
// reads radius_ad and sends radiusAD.
constexpr FormValue ROUTE_VALUES[] = {
    {"fl_lower", "0", ValueShape::Digits},
    {"fl_upper", "115", ValueShape::Digits},
    {"width", "20", ValueShape::Digits},
    {"radius_ad", "10", ValueShape::Digits},
};
// Le formulaire nomme « radiusAD » ce que la requête nomme « radius_ad ».
constexpr std::string_view ROUTE_FIELD_NAMES[] = {"fl_lower", "fl_upper", "width", "radiusAD"};

Response bad_request(std::string_view message) { return error_response(HttpStatus::bad_request, message); }

// Début des champs communs aux deux exposés, ou la réponse 400 du premier paramètre refusé.
struct CommonFields {
    // Empty when refusal is set, so callers test refusal first.
    FormFields fields;
    std::optional<Response> refusal;
};

CommonFields common_fields(const QueryParams& query) {
    const std::string duration = param(query, "duration", "1200");
    if (!is_valid_duration(duration)) return {{}, bad_request(DURATION_INVALID)};
    const auto traffic = shaped_param(query, TRAFFIC);
    if (traffic.error) return {{}, bad_request(*traffic.error)};
    const auto valid_from = valid_from_param(query, default_valid_from());
    if (valid_from.error) return {{}, bad_request(*valid_from.error)};
    // The identifier is drawn once here; since the handlers copy these fields afterwards, the
    // saving and search forms carry the same one.
    return {pib_common_fields(valid_from.value, duration, traffic.value, pseudo_uuid()), std::nullopt};
}

Response bulletin_answer(std::string_view log_tag, Result<std::string> bulletin) {
    if (!bulletin) {
        std::cerr << log_tag << ' ' << bulletin.error() << std::endl;
        return error_response(HttpStatus::bad_gateway, bulletin.error());
    }
    return loopback::cross_origin_reply(HttpStatus::ok, JSON_UTF8, std::move(bulletin).value());
}

}  // namespace

// Both parameters are references that the coroutine does not copy, so the caller must keep them
// alive until the task ends.
runtime::Task<Response> notam_aero(const loopback::RouteRequest& request, const SiaSettings& settings) {
    const auto query = parse_query(request.raw_query);
    const auto icaos = upper_query_item(param(query, "icaos", ""));
    // all_of is true for an empty list, hence the separate empty test.
    if (icaos.empty() || !std::ranges::all_of(icaos, is_aerodrome_code)) co_return bad_request(ICAOS_INVALID);
    auto common = common_fields(query);
    if (common.refusal) co_return std::move(*common.refusal);

    FormFields fields = std::move(common.fields);
    for (const auto& code : icaos) fields.emplace_back("aero[]", code);
    // Copied before the search adds its own :operation, because save_session_fields adds a
    // different one and each form must carry just one.
    FormFields save = fields;
    save_session_fields(save, "postAeroPibRequest", "/sofia/pages/prepa/notamaero.html", "", "false");
    fields.emplace_back(":operation", "postAeroPibRequest");
    auto bulletin =
        co_await run_pib_session(settings, std::move(save), std::move(fields), "/sofia/pages/notamsearchaero.html");
    co_return bulletin_answer("[sia notam-aero]", std::move(bulletin));
}

runtime::Task<Response> notam_route(const loopback::RouteRequest& request, const SiaSettings& settings) {
    const auto query = parse_query(request.raw_query);
    const auto route = upper_query_item(param(query, "route", ""));
    // The size test comes first because front() and back() are undefined on an empty list. Both
    // ends must be aerodromes, so a coordinate such as 4830N00230E can only stand between them.
    const bool route_ok = route.size() >= 2 && is_aerodrome_code(route.front()) && is_aerodrome_code(route.back()) &&
                          std::ranges::all_of(route, valid_route_item);
    if (!route_ok) co_return bad_request(ROUTE_INVALID);
    auto common = common_fields(query);
    if (common.refusal) co_return std::move(*common.refusal);

    FormFields fields = std::move(common.fields);
    for (std::size_t i = 0; i < std::size(ROUTE_VALUES); ++i) {
        auto value = shaped_param(query, ROUTE_VALUES[i]);
        if (value.error) co_return bad_request(*value.error);
        fields.emplace_back(std::string(ROUTE_FIELD_NAMES[i]), std::move(value.value));
    }
    for (const auto& item : route) fields.emplace_back("route[]", item);
    for (const auto& alternate : upper_query_item(param(query, "alternates", ""))) {
        // Unlike a bad route item, an alternate that is not an aerodrome code is dropped and the
        // request goes on.
        if (is_aerodrome_code(alternate)) fields.emplace_back("alt[]", alternate);
    }
    FormFields save = fields;
    save_session_fields(save, "postNarrowRoutePibRequest", "/sofia/pages/prepa/notamroute.html", "N", "true");
    fields.emplace_back(":operation", "postNarrowRoutePibRequest");
    auto bulletin =
        co_await run_pib_session(settings, std::move(save), std::move(fields), "/sofia/pages/notamform.html");
    co_return bulletin_answer("[sia notam-route]", std::move(bulletin));
}

}  // namespace ventrel_lib::sia

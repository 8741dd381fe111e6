/*
 * Serves VAC charts from a base address that SOFIA supplies and that changes with the publication
 * cycle. Both routes first obtain the base through fetch_vac_base, from the cache or by a POST to
 * SOFIA, and a base is checked before it is stored. One route returns the base with an address
 * template, the other downloads the chart and relays it. Only the chart route can notice that a
 * cached base is outdated, through a 404, and it then forces one refresh.
 */
#include "sia/vac_routes.hpp"

#include <algorithm>
#include <iostream>

#include <nlohmann/json.hpp>

#include "common/ascii_case.hpp"
#include "common/white_space.hpp"
#include "http/service_address.hpp"
#include "http/status_text.hpp"
#include "http/url_text.hpp"
#include "loopback/replies.hpp"
#include "sia/sia_common.hpp"
#include "sia/sofia_session.hpp"

namespace ventrel_lib::sia {

namespace {

using loopback::HttpStatus;
using loopback::Response;

constexpr std::string_view ATLAS_VAC = "/Atlas-VAC/";
constexpr std::string_view CHART_PATH = "/Atlas-VAC/PDF_AIPparSSection/VAC/AD/AD-2.";
constexpr std::string_view NOT_A_PDF = "Le SIA n'a pas renvoyé un document PDF.";

// Accepts capitals only, so the caller must convert first: "LFPG" passes, "lfpg" and "LFP1" do
// not. The code goes unescaped into the address and the file name, which relies on this check.
bool is_four_letters(std::string_view code) {
    return code.size() == 4 && std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Le lien n'est suivi que vers l'un des hôtes configurés du SIA, en HTTPS, sans requête, sans
// blanc ni caractère de contrôle.
bool is_followed_base(const SiaSettings& settings, std::string_view base) {
    // Keeps the characters from 0x21 to 0x7E. Bytes of accented UTF-8 letters fail too, whether
    // char is signed or not.
    const bool visible = std::ranges::all_of(base, [](char c) { return c > 0x20 && c < 0x7F; });
    if (!visible || !base.starts_with("https://") || !http::checked_base_url(base)) return false;
    return is_sia_address(base, settings.hosts());
}

// The same message goes to the log and to the client; the tag appears only in the log.
Response logged_failure(std::string_view log_tag, HttpStatus status, const std::string& message) {
    std::cerr << log_tag << ' ' << message << std::endl;
    return error_response(status, message);
}

runtime::Task<Result<http::HttpResponse, http::HttpError>> fetch_chart(const SiaSettings& settings,
                                                                       const std::string& url) {
    http::HttpRequest request;
    request.url = url;
    request.max_body_bytes = VAC_PDF_MAX_BYTES;
    follow_only_sia(request, settings.hosts());
    co_return co_await settings.client().send(std::move(request));
}

}  // namespace

runtime::Task<Result<VacBase>> fetch_vac_base(const SiaSettings& settings, bool refresh) {
    if (!refresh) {
        // The flag records that this base may predate a cycle change; vac_chart retries only in
        // that case.
        if (auto kept = settings.vac_base_cache->fresh_base()) co_return VacBase{std::move(*kept), true};
    }
    http::HttpRequest request;
    request.method = http::HttpRequest::Method::Post;
    request.url = settings.sofia_base_url + "/sofia";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
                       {"X-Requested-With", "XMLHttpRequest"}};
    request.body = "%3Aoperation=postgetlastlinkvacaerodrome";
    // The status of the answer is not tested below: the message is looked for in the body whatever
    // the status, so error bodies must be read too.
    request.read_body_outside_2xx = true;
    request.max_body_bytes = SOFIA_PAGE_MAX_BYTES;
    follow_only_sia(request, settings.hosts());
    auto answer = co_await settings.client().send(std::move(request));
    if (!answer) co_return fail("SOFIA injoignable : " + answer.error().description);

    const auto message = extract_sling_message(sofia_text(*answer));
    if (!message) co_return fail("Lien Atlas VAC introuvable dans la réponse SOFIA.");
    std::string base = message->substr(0, message->find(ATLAS_VAC));
    if (!is_followed_base(settings, base)) co_return fail("Lien Atlas VAC inattendu : " + *message);
    // Stored only after the check, so a refused link never enters the cache. A forced refresh also
    // passes here and replaces the old base for later requests.
    settings.vac_base_cache->store(base);
    co_return VacBase{std::move(base), false};
}

runtime::Task<Response> vac_link(const loopback::RouteRequest&, const SiaSettings& settings) {
    auto base = co_await fetch_vac_base(settings);
    if (!base) co_return logged_failure("[sia vac-link]", HttpStatus::bad_gateway, base.error());
    nlohmann::ordered_json body;
    body["eaipBase"] = base->url;
    // "{icao}" is left as it stands in the answer, for the client to replace with an aerodrome
    // code.
    body["pdfTemplate"] = base->url + std::string(CHART_PATH) + "{icao}.pdf";
    co_return loopback::cross_origin_reply(HttpStatus::ok, JSON_UTF8, body.dump());
}

runtime::Task<Response> vac_chart(const loopback::RouteRequest& request, const SiaSettings& settings) {
    // " lfpg " becomes "LFPG"; a missing capture becomes an empty string and is refused with a
    // 400.
    const std::string code = ascii_upper(trim_white_space(request.captures.empty() ? "" : request.captures.front()));
    if (!is_four_letters(code)) co_return error_response(HttpStatus::bad_request, "Code OACI invalide.");

    auto base = co_await fetch_vac_base(settings);
    if (!base) co_return logged_failure("[sia vac]", HttpStatus::bad_gateway, base.error());
    std::string url = base->url + std::string(CHART_PATH) + code + ".pdf";
    auto chart = co_await fetch_chart(settings, url);

    // Après un changement de cycle, l'ancienne base gardée mène à des 404 : la base est
    // redemandée une fois et la carte retentée une fois si elle a changé.
    if (chart && chart->status == 404 && base->from_cache) {
        auto fresh = co_await fetch_vac_base(settings, true);
        // If the refresh fails or returns the same base, the first 404 stays in chart and is
        // reported below. A base that came straight from SOFIA does not get here, since asking
        // again at once would bring nothing new.
        if (fresh && fresh->url != base->url) {
            url = fresh->url + std::string(CHART_PATH) + code + ".pdf";
            chart = co_await fetch_chart(settings, url);
        }
    }
    if (!chart) co_return logged_failure("[sia vac]", HttpStatus::bad_gateway, chart.error().description);
    if (!chart->is_success()) {
        const std::string status = http::http_status_text(chart->status);
        std::cerr << "[sia vac] " << url << " → " << status << std::endl;
        // Only a 404 is passed on as such; another failure, such as 503, becomes a 502 because the
        // fault lies upstream.
        co_return error_response(chart->status == 404 ? HttpStatus::not_found : HttpStatus::bad_gateway,
                                 "VAC " + code + " indisponible sur le site du SIA (" + status + ").");
    }
    if (!chart->body.starts_with("%PDF")) {
        co_return logged_failure("[sia vac]", HttpStatus::bad_gateway, std::string(NOT_A_PDF));
    }
    Response response = loopback::cross_origin_reply(HttpStatus::ok, "application/pdf", std::move(chart->body));
    response.set(loopback::bhttp::field::content_disposition, "inline; filename=\"VAC-" + code + ".pdf\"");
    co_return response;
}

}  // namespace ventrel_lib::sia

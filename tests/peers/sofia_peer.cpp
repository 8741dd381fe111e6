/*
 * Answers one HTTPS port with the form pages, form posts and chart downloads of a
 * flight-information service, mostly from fixture files. Each request reaches State::answer, which
 * takes the mutex, logs the request and picks a reply by method and target, handing form posts to
 * post and remaining GETs to chart. A bulletin takes three steps in order: a GET of a form page
 * for the session cookie, a save that names the operation, then the post of that same operation
 * with both cookies. Switches force failures or other content, and tests change them under the
 * same mutex.
 */
#include "peers/sofia_peer.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/percent_decoding.hpp"

namespace ventrel_test {

namespace {

// Chart paths and the published link both start from one of these, so an address built on the
// first stops matching once the cycle moves to the second.
constexpr const char* FIRST_CYCLE = "eAIP_19_MAR_2026/FRANCE/AIRAC-2026-03-19/html/eAIP";
constexpr const char* SECOND_CYCLE = "eAIP_16_APR_2026/FRANCE/AIRAC-2026-04-16/html/eAIP";
constexpr const char* CHART_PATH = "/Atlas-VAC/PDF_AIPparSSection/VAC/AD/AD-2.";
const std::set<std::string> CHARTS = {"LFBO", "LFPG"};

// Plus signs become spaces before the percent decoding, so an encoded plus survives: "a+b%2Bc"
// gives "a b+c". The reverse order would turn that plus into a space too.
std::string decoded(std::string text) {
    std::ranges::replace(text, '+', ' ');
    return ventrel_lib::percent_decoded(text);
}

// Order and repeated names are kept, which a map would lose. "a=1&b" gives ("a", "1") then ("b",
// ""), and a trailing "&" adds nothing because the rest is then empty.
FormPairs form_fields(const std::string& body) {
    FormPairs fields;
    std::string_view rest = body;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        const auto equals = pair.find('=');
        fields.emplace_back(decoded(std::string(pair.substr(0, equals))),
                            equals == std::string_view::npos ? "" : decoded(std::string(pair.substr(equals + 1))));
    }
    return fields;
}

// The first of several fields with this name wins. An absent field and an empty one both give an
// empty string.
std::string first_field(const FormPairs& fields, const std::string& name) {
    const auto found = std::ranges::find(fields, name, &std::pair<std::string, std::string>::first);
    return found == fields.end() ? std::string() : found->second;
}

// Pieces are split on "; " exactly, and those without "=" are dropped. The cut is at the first
// "=", so a value may contain others; for a repeated name emplace keeps the first value.
std::map<std::string, std::string> cookies_of(const std::string& header) {
    std::map<std::string, std::string> cookies;
    std::string_view rest = header;
    while (!rest.empty()) {
        const auto semicolon = rest.find("; ");
        const std::string_view pair = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 2);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos)
            cookies.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
    }
    return cookies;
}

std::string page(const std::string& message_element) {
    return "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>SOFIA</title></head>\n<body>\n" +
           message_element + "\n</body></html>\n";
}

// The text goes into the page as it stands, so callers must escape it beforehand.
std::string message_page(const std::string& escaped) {
    return page("<div id=\"Message\">\n  " + escaped + "\n</div>");
}

const std::vector<std::pair<std::string, std::string>> HTML = {{"Content-Type", "text/html; charset=UTF-8"}};

}  // namespace

// The comparison is exact, so the name must be given in lower case, as the headers are stored. The
// first match wins, and an absent header gives an empty string.
std::string SofiaRequest::header(const std::string& lower_name) const {
    const auto found = std::ranges::find(headers, lower_name, &std::pair<std::string, std::string>::first);
    return found == headers.end() ? std::string() : found->second;
}

std::vector<std::string> SofiaRequest::own_header_names() const {
    std::vector<std::string> names;
    for (const auto& [name, value] : headers) {
        if (name != "host" && name != "user-agent" && name != "accept" && name != "content-length" &&
            name != "accept-encoding")
            names.push_back(name);
    }
    return names;
}

// Read from disk at each call, in binary mode so that PDF bytes come through unchanged.
std::string peer_fixture(const std::string& name) {
    std::ifstream file(std::string(VENTREL_TESTS_DIR) + "/peers/fixtures/" + name, std::ios::binary);
    if (!file) throw std::runtime_error("fixture absente : " + name);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A single pass over the input keeps the "&" of an entity just written from being escaped again.
// UTF-8 bytes pass through untouched.
std::string html_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Shared by the peer object and its request handler; the mutex guards all the other fields.
struct SofiaPeer::State {
    mutable std::mutex mutex;
    std::uint16_t port = 0;
    std::string cycle = FIRST_CYCLE;
    Switches switches;
    int sessions = 0;
    std::set<std::string> issued;               // JSESSIONID donnés
    std::map<std::string, std::string> saved;   // session → opération préparée
    std::vector<SofiaRequest> requests;
    FormPairs last_route_request;

    // Takes no lock itself: callers already hold the mutex, and locking it a second time on the
    // same thread would be undefined.
    std::string cycle_base() const { return "https://127.0.0.1:" + std::to_string(port) + "/" + cycle; }

    PeerReply answer(const PeerRequest& request) {
        std::lock_guard guard(mutex);
        // Logged before any reply is chosen, so refused and unknown requests also show up in
        // requests(). Form fields are decoded for POST only.
        SofiaRequest noted{request.method, request.target, request.header_list, request.body, {}};
        if (request.method == "POST") noted.fields = form_fields(request.body);
        requests.push_back(noted);

        if (request.method == "GET" && (request.target == "/sofia/pages/notamsearchaero.html" ||
                                        request.target == "/sofia/pages/notamform.html")) {
            auto headers = HTML;
            if (!switches.withhold_cookie) {
                // The counter makes each id distinct: "sess1x7Qa", then "sess2x7Qa". Recording it
                // in issued is what later lets post accept it.
                const std::string id = "sess" + std::to_string(++sessions) + "x7Qa";
                issued.insert(id);
                headers.emplace_back("Set-Cookie", "JSESSIONID=" + id + "; Path=/sofia; Secure; HttpOnly; SameSite=Lax");
            }
            return PeerReply(200, page("<form id=\"notam\"></form>"), headers);
        }
        const bool is_post = request.method == "POST" && request.target == "/sofia";
        // Form pages have already been answered, so neither redirect touches them. redirect_charts
        // applies to whatever is left besides the POST to /sofia.
        if (const auto& to = is_post ? switches.redirect_posts : switches.redirect_charts; to) {
            return PeerReply(302, {}, {{"Location", *to}});
        }
        if (is_post) return post(noted);
        // Must come before the general GET below, which would treat this target as a chart and
        // answer 404.
        if (request.method == "GET" && request.target == LAST_ROUTE_REQUEST_TARGET) {
            // Created as an array so that no fields gives [] and not null; pairs, unlike an
            // object, keep order and repeated names.
            nlohmann::json fields = nlohmann::json::array();
            for (const auto& [name, value] : last_route_request) fields.push_back({name, value});
            return PeerReply(200, fields.dump(), {{"Content-Type", "application/json"}});
        }
        if (request.method == "GET") return chart(request.target);
        return PeerReply(404, page("<p>Introuvable</p>"), HTML);
    }

    // Runs with the mutex held by answer. The chart link is handled first because it needs no
    // session; the other operations do.
    PeerReply post(const SofiaRequest& request) {
        const std::string operation = first_field(request.fields, ":operation");
        if (operation == "postgetlastlinkvacaerodrome") {
            if (switches.without_message) return PeerReply(200, page("<p>Maintenance</p>"), HTML);
            return PeerReply(200, message_page(switches.link_message.value_or(cycle_base() + "/Atlas-VAC/home.htm")),
                             HTML);
        }
        const auto cookies = cookies_of(request.header("cookie"));
        const auto session = cookies.find("JSESSIONID");
        // A cookie is not enough: its value must be an id this peer handed out.
        if (session == cookies.end() || !issued.contains(session->second)) {
            return PeerReply(403, message_page("Session absente ou expirée."), HTML);
        }
        if (operation == "postsaveinsessionprepa") {
            if (switches.refuse_save) return PeerReply(500, message_page("Préparation refusée"), HTML);
            // ":operation" says what this post does, while "operation" names the request being
            // prepared. A later save in the same session replaces the earlier one.
            saved[session->second] = first_field(request.fields, "operation");
            auto headers = HTML;
            // The number is the count of sessions so far; the bulletin step checks only that this
            // cookie is present, not its value.
            headers.emplace_back("Set-Cookie", "sling.formid=prepa" + std::to_string(sessions) + "; Path=/");
            return PeerReply(200, message_page("OK"), headers);
        }
        if (operation == "postAeroPibRequest" || operation == "postNarrowRoutePibRequest") {
            const auto prepared = saved.find(session->second);
            // The prepared operation must be the one now posted: preparing postAeroPibRequest and
            // then posting postNarrowRoutePibRequest gives 400. A preparation is not consumed, so
            // the same bulletin can be asked for again.
            if (!cookies.contains("sling.formid") || prepared == saved.end() || prepared->second != operation) {
                return PeerReply(400, message_page("Préparation absente de la session."), HTML);
            }
            // Stored before the failure switches, so a refused route request can still be read
            // back.
            if (operation == "postNarrowRoutePibRequest") last_route_request = request.fields;
            if (switches.refuse_bulletin) {
                return PeerReply(500, message_page("Service NOTAM momentanément indisponible &amp; en maintenance."),
                                 HTML);
            }
            if (switches.without_message) return PeerReply(200, page("<p>Maintenance</p>"), HTML);
            // value_or evaluates its argument first, so the route fixture must exist even when
            // another bulletin is imposed.
            const std::string bulletin = operation == "postAeroPibRequest"
                                             ? aero_bulletin()
                                             : switches.route_bulletin.value_or(route_bulletin());
            return PeerReply(200, message_page(html_escaped(bulletin)), HTML);
        }
        return PeerReply(400, message_page("Opération inconnue."), HTML);
    }

    PeerReply chart(const std::string& target) const {
        // An imposed status wins over everything else here, even for a path that is not a chart.
        if (switches.chart_status) return PeerReply(*switches.chart_status, page("<h1>Erreur</h1>"), HTML);
        const std::string prefix = "/" + cycle + CHART_PATH;
        if (target.starts_with(prefix) && target.ends_with(".pdf")) {
            // Drops the prefix and the four characters of ".pdf", leaving "LFBO" from
            // "AD-2.LFBO.pdf".
            const std::string code = target.substr(prefix.size(), target.size() - prefix.size() - 4);
            // A given map replaces the default pair entirely: an empty map makes every chart a
            // 404, and chart_body is then ignored.
            if (switches.charts) {
                if (const auto found = switches.charts->find(code); found != switches.charts->end())
                    return PeerReply(200, found->second, {{"Content-Type", "application/pdf"}});
            } else if (CHARTS.contains(code)) {
                return PeerReply(200, switches.chart_body.value_or(chart_pdf()), {{"Content-Type", "application/pdf"}});
            }
        }
        return PeerReply(404, page("<h1>404 Not Found</h1>"), HTML);
    }
};

SofiaPeer::SofiaPeer() : state_(std::make_shared<State>()) {
    // The handler holds the state through its own shared pointer, not through this object. The
    // port is known only once the peer exists, hence its storage afterwards under the lock.
    peer_ = std::make_unique<UpstreamPeer>([state = state_](const PeerRequest& request) { return state->answer(request); },
                                           test_authority().issue("localhost", {"DNS:localhost", "IP:127.0.0.1"}));
    std::lock_guard guard(state_->mutex);
    state_->port = peer_->port();
}

std::string SofiaPeer::base_url() const { return "https://localhost:" + std::to_string(peer_->port()); }
std::string SofiaPeer::eaip_base_url() const { return "https://127.0.0.1:" + std::to_string(peer_->port()); }

std::string SofiaPeer::current_cycle_base() const {
    std::lock_guard guard(state_->mutex);
    return state_->cycle_base();
}

// The link and the accepted chart prefix change together. Sessions and the request log stay, and a
// second call changes nothing.
void SofiaPeer::change_cycle() {
    std::lock_guard guard(state_->mutex);
    state_->cycle = SECOND_CYCLE;
}

// Replaces the whole set: a switch not given again returns to its default.
void SofiaPeer::set(Switches switches) {
    std::lock_guard guard(state_->mutex);
    state_->switches = std::move(switches);
}

std::vector<SofiaRequest> SofiaPeer::requests() const {
    std::lock_guard guard(state_->mutex);
    return state_->requests;
}

// Empties the log only; sessions, preparations and the last route request remain.
void SofiaPeer::clear_requests() {
    std::lock_guard guard(state_->mutex);
    state_->requests.clear();
}

std::string SofiaPeer::aero_bulletin() { return peer_fixture("sofia-pib-aero.json"); }
std::string SofiaPeer::route_bulletin() { return peer_fixture("sofia-pib-route.json"); }
std::string SofiaPeer::chart_pdf() { return peer_fixture("vac-chart.pdf"); }

}  // namespace ventrel_test

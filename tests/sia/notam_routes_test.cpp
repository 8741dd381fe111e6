#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "common/time_text.hpp"
#include "peers/sofia_peer.hpp"
#include "peers/upstream_peer.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace ventrel_test;

// These bodies are compared byte for byte with the replies, so a change to an accent, a space or
// the final period in the server's wording must be repeated here.
constexpr const char* ICAOS_INVALID =
    "{\"error\":\"Paramètre icaos invalide (codes OACI séparés par des virgules).\"}";
constexpr const char* ROUTE_INVALID =
    "{\"error\":\"Paramètre route invalide : OACI départ et destination requis, points intermédiaires OACI ou "
    "DDMM[NS]DDDMM[EW].\"}";
constexpr const char* DURATION_INVALID = "{\"error\":\"Durée invalide (format HHMM, 0001 à 9600).\"}";

// Starts from settings where upstreams are unreachable and points only SOFIA at the test peer. An
// empty eaip keeps the unreachable value.
ventrel_lib::proxies::ProxySettings sofia_upstreams(const std::string& sofia_base_url, const std::string& eaip = "") {
    auto settings = unreachable_upstreams();
    settings.sofia_base_url = sofia_base_url;
    if (!eaip.empty()) settings.eaip_base_url = eaip;
    return settings;
}

// Returns the first match, so a repeated name such as aero[] yields only its first value. The
// <absent> marker keeps a missing field distinct from one sent empty, which the valid_from checks
// depend on.
std::string field(const FormPairs& fields, const std::string& name) {
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return "<absent>";
}

// Les champs sans la date de début ni l'identifiant, vérifiés à part.
FormPairs without_time_fields(FormPairs fields) {
    std::erase_if(fields, [](const auto& pair) { return pair.first == "valid_from" || pair.first == "uuid"; });
    return fields;
}

// Fields that end the saving request, in the order they are sent. The fixed :operation asks for
// the save, while operation names the request being prepared; that same name becomes :operation in
// the bulletin request.
FormPairs save_tail(const char* operation, const char* href, const char* flight_type, const char* route_value) {
    return {{":operation", "postsaveinsessionprepa"},
            {"operation", operation},
            {"target", "#id_zone_result"},
            {"href", href},
            {"typeVol", flight_type},
            {"departure_date", ""},
            {"departure_time", ""},
            {"lang", "fr"},
            {"routeVal", route_value}};
}

// L'exposé tel que la page le reçoit : le texte du message, sans les blancs qui l'entourent.
std::string as_answered(std::string bulletin) {
    while (!bulletin.empty() && (bulletin.back() == '\n' || bulletin.back() == ' ')) bulletin.pop_back();
    return bulletin;
}

// Appends without sorting or merging: the expected lists are compared in order and may hold the
// same name several times.
FormPairs joined(FormPairs head, const FormPairs& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Les trois requêtes d'une session : page du formulaire, enregistrement, exposé.
void expect_session(const std::vector<SofiaRequest>& requests, const SofiaPeer& sofia, const std::string& page_path) {
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
    // assert the size again before they index into the requests.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, page_path);
    // The page must be requested without a cookie: the session begins here, and nothing may carry
    // over from an earlier one.
    EXPECT_EQ(requests[0].header("cookie"), "");
    const std::vector<std::string> form_headers = {"content-type", "x-requested-with", "cookie", "referer", "origin"};
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, "/sofia");
        // Both the names and their order must match, so an extra header fails the test even when
        // the values checked below are right.
        EXPECT_EQ(requests[i].own_header_names(), form_headers);
        EXPECT_EQ(requests[i].header("content-type"), "application/x-www-form-urlencoded; charset=UTF-8");
        EXPECT_EQ(requests[i].header("x-requested-with"), "XMLHttpRequest");
        EXPECT_EQ(requests[i].header("referer"), sofia.base_url() + page_path);
        EXPECT_EQ(requests[i].header("origin"), sofia.base_url());
    }
    // Cookies build up along the session: the save carries the one from the page, and the bulletin
    // request carries that one plus sling.formid, which appears only after the save.
    EXPECT_EQ(requests[1].header("cookie"), "JSESSIONID=sess1x7Qa");
    EXPECT_EQ(requests[2].header("cookie"), "JSESSIONID=sess1x7Qa; sling.formid=prepa1");
    // Même demande des deux côtés : même date de début, même identifiant.
    EXPECT_EQ(field(requests[1].fields, "uuid"), field(requests[2].fields, "uuid"));
    // The pattern requires a version 4 UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b. regex_match covers the whole value, so the <absent> marker fails too.
    EXPECT_TRUE(std::regex_match(field(requests[2].fields, "uuid"),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(field(requests[1].fields, "valid_from"), field(requests[2].fields, "valid_from"));
}

TEST(SiaNotamAero, SessionRejoueeEtExposeRenduOctetPourOctet) {
    SofiaPeer sofia;
    RelayServer server(sofia_upstreams(sofia.base_url()));

    // Taken before the request is sent, so that it is a true lower bound for the start date
    // checked at the end.
    const auto before = std::chrono::system_clock::now();
    // The list is cleaned before use: lfbo,%20lfpg,, is decoded, trimmed and put in upper case,
    // and its two empty items are dropped, leaving LFBO and LFPG.
    const TestReply reply = send_request(server.port(), {"GET", "/sia/notam-aero?icaos=lfbo,%20lfpg,,"});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, as_answered(SofiaPeer::aero_bulletin()));
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    // Le texte échappé par SOFIA revient tel que le fichier l'écrit (guillemets, &, <, >, apostrophes).
    EXPECT_NE(reply.body.find("\\\"PHASE 2\\\" & BALISAGE <HS>. CONTACTER L'AIS."), std::string::npos);

    const auto requests = sofia.requests();
    expect_session(requests, sofia, "/sofia/pages/notamsearchaero.html");
    ASSERT_EQ(requests.size(), 3u);
    // The query gives neither duration nor traffic, so 1200 and VI are the defaults.
    const FormPairs common = {{"duration", "1200"}, {"traffic", "VI"}, {"isFromSofia", "true"},
                              {"aero[]", "LFBO"},   {"aero[]", "LFPG"}};
    EXPECT_EQ(without_time_fields(requests[1].fields),
              joined(common, save_tail("postAeroPibRequest", "/sofia/pages/prepa/notamaero.html", "", "false")));
    EXPECT_EQ(without_time_fields(requests[2].fields), joined(common, {{":operation", "postAeroPibRequest"}}));
    // The list comparisons above leave out the start date and the identifier, so their places are
    // checked here: valid_from comes first and uuid fourth, after duration and traffic.
    EXPECT_EQ(requests[2].fields.front().first, "valid_from");
    EXPECT_EQ(requests[2].fields[3].first, "uuid");
    // Checks the raw body as well, because parsed fields would hide the encoding: brackets, colon,
    // hash and slash must be percent-encoded, while the dot in notamaero.html stays as it is.
    EXPECT_TRUE(requests[1].body.starts_with("valid_from="));
    EXPECT_NE(requests[1].body.find("&aero%5B%5D=LFBO&aero%5B%5D=LFPG&%3Aoperation=postsaveinsessionprepa&"),
              std::string::npos);
    EXPECT_NE(requests[1].body.find("&target=%23id_zone_result&href=%2Fsofia%2Fpages%2Fprepa%2Fnotamaero.html&"),
              std::string::npos);

    // Sans valid_from : 300 s après l'heure de la demande.
    const auto valid_from = ventrel_lib::ms_from_rfc3339(field(requests[2].fields, "valid_from"));
    ASSERT_TRUE(valid_from);
    const auto before_ms = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    // The lower bound is cut to the whole second, so a start date without milliseconds passes:
    // with before_ms at 1000999, the accepted range is 1300000 to 1310999. The upper bound leaves
    // about ten seconds for the request to be handled.
    EXPECT_GE(*valid_from, (before_ms / 1000 + 300) * 1000);
    EXPECT_LE(*valid_from, before_ms + 310'000);
}

TEST(SiaNotamRoute, SessionRejoueeAvecLesChampsDeLaRoute) {
    SofiaPeer sofia;
    RelayServer server(sofia_upstreams(sofia.base_url()));

    const TestReply reply = send_request(server.port(), {"GET", "/sia/notam-route?route=LFCM,4403N00348E,LFNU"});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, as_answered(SofiaPeer::route_bulletin()));
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");

    const auto requests = sofia.requests();
    expect_session(requests, sofia, "/sofia/pages/notamform.html");
    ASSERT_EQ(requests.size(), 3u);
    // Flight levels 0 to 115, width 20 and radius 10 are the values used when the query omits
    // them. Route points keep their order, with the coordinate between the two aerodromes, and no
    // alt[] field is sent when no alternates are given.
    const FormPairs common = {{"duration", "1200"}, {"traffic", "VI"},     {"isFromSofia", "true"},
                              {"fl_lower", "0"},    {"fl_upper", "115"},   {"width", "20"},
                              {"radiusAD", "10"},   {"route[]", "LFCM"},   {"route[]", "4403N00348E"},
                              {"route[]", "LFNU"}};
    EXPECT_EQ(without_time_fields(requests[1].fields),
              joined(common, save_tail("postNarrowRoutePibRequest", "/sofia/pages/prepa/notamroute.html", "N", "true")));
    EXPECT_EQ(without_time_fields(requests[2].fields), joined(common, {{":operation", "postNarrowRoutePibRequest"}}));
}

TEST(SiaNotamRoute, ValeursDeLaRequeteEtDegagements) {
    SofiaPeer sofia;
    RelayServer server(sofia_upstreams(sofia.base_url()));

    // Alternates are filtered rather than refused: from lfmt, a coordinate, an empty item, LFNW
    // and LÉ, only LFMT and LFNW are sent. Route points in lower case are accepted and sent in
    // upper case, including the letters of a coordinate.
    const TestReply reply = send_request(
        server.port(), {"GET", "/sia/notam-route?route=lfcm,4330n00120e,lfnu&alternates=lfmt,%204403N00348E%20,,LFNW,"
                               "L%C3%89&duration=0001&traffic=IV&fl_lower=10&fl_upper=65&width=5&radius_ad=3"
                               "&valid_from=2026-03-19T08:10:00Z"});
    EXPECT_EQ(reply.status, 200u);
    const auto requests = sofia.requests();
    ASSERT_EQ(requests.size(), 3u);
    const FormPairs expected = {{"valid_from", "2026-03-19T08:10:00Z"},
                                {"duration", "0001"},
                                {"traffic", "IV"},
                                {"isFromSofia", "true"},
                                {"fl_lower", "10"},
                                {"fl_upper", "65"},
                                {"width", "5"},
                                {"radiusAD", "3"},
                                {"route[]", "LFCM"},
                                {"route[]", "4330N00120E"},
                                {"route[]", "LFNU"},
                                {"alt[]", "LFMT"},
                                {"alt[]", "LFNW"},
                                {":operation", "postNarrowRoutePibRequest"}};
    FormPairs sent = requests[2].fields;
    // Only the random identifier is removed. The start date stays in the comparison because the
    // query sets it, and it must arrive unchanged.
    std::erase_if(sent, [](const auto& pair) { return pair.first == "uuid"; });
    EXPECT_EQ(sent, expected);
}

TEST(SiaNotamAero, DateDeDebutPresenteEtVideEnvoyeeVide) {
    SofiaPeer sofia;
    RelayServer server(sofia_upstreams(sofia.base_url()));

    struct Case {
        const char* target;
        const char* valid_from;
        const char* duration;
    };
    // An empty value does not mean the same for both parameters: an empty valid_from is forwarded
    // empty, without the 300 s default used when it is absent, whereas an empty duration falls
    // back to 1200. The value 9600 is the highest accepted duration.
    const Case cases[] = {
        {"/sia/notam-aero?icaos=LFBO&valid_from=&duration=9600", "", "9600"},
        {"/sia/notam-aero?icaos=LFBO&valid_from=2026-03-19T08:10:00Z&duration=", "2026-03-19T08:10:00Z", "1200"},
    };
    for (const auto& c : cases) {
        // The peer serves every case, so its record is emptied first; otherwise the second case
        // would count six requests instead of three.
        sofia.clear_requests();
        EXPECT_EQ(send_request(server.port(), {"GET", c.target}).status, 200u) << c.target;
        const auto requests = sofia.requests();
        ASSERT_EQ(requests.size(), 3u) << c.target;
        EXPECT_EQ(field(requests[2].fields, "valid_from"), c.valid_from) << c.target;
        EXPECT_EQ(field(requests[2].fields, "duration"), c.duration) << c.target;
    }
}

TEST(SiaNotamRoutes, ParametresRefusesSansJoindreSofia) {
    SofiaPeer sofia;
    RelayServer server(sofia_upstreams(sofia.base_url()));

    struct Case {
        const char* target;
        const char* body;
    };
    // One bad item rejects the whole list, as with LFBO,LFBOXYZ. Coordinates are checked for range
    // as well as shape: 4360N has 60 minutes, 9100N passes 90 degrees and 18100E passes 180.
    // Durations need exactly four digits, so 120 and 12:00 fail before any question of range,
    // while 0000 and 9601 have the right shape but lie outside the limits.
    const Case cases[] = {
        {"/sia/notam-aero", ICAOS_INVALID},
        {"/sia/notam-aero?icaos=", ICAOS_INVALID},
        {"/sia/notam-aero?icaos=%20,%20,", ICAOS_INVALID},
        {"/sia/notam-aero?icaos=LFBO,LFBOXYZ", ICAOS_INVALID},
        {"/sia/notam-aero?icaos=LFBO,LF%0ABO", ICAOS_INVALID},
        {"/sia/notam-aero?icaos=LFBO&duration=0000", DURATION_INVALID},
        {"/sia/notam-aero?icaos=LFBO&duration=9601", DURATION_INVALID},
        {"/sia/notam-aero?icaos=LFBO&duration=12:00", DURATION_INVALID},
        {"/sia/notam-aero?icaos=LFBO&duration=120", DURATION_INVALID},
        {"/sia/notam-aero?icaos=LFBO&duration=%201200", DURATION_INVALID},
        {"/sia/notam-route?route=LFCM", ROUTE_INVALID},
        {"/sia/notam-route?route=LFCM,4403N00348E", ROUTE_INVALID},
        {"/sia/notam-route?route=4403N00348E,LFNU", ROUTE_INVALID},
        {"/sia/notam-route?route=LFCM,44N003E,LFNU", ROUTE_INVALID},
        {"/sia/notam-route?route=LFCM,4360N00348E,LFNU", ROUTE_INVALID},
        {"/sia/notam-route?route=LFCM,9100N00348E,LFNU", ROUTE_INVALID},
        {"/sia/notam-route?route=LFCM,4403N18100E,LFNU", ROUTE_INVALID},
        {"/sia/notam-route?route=LFCM,LFNU&duration=0000", DURATION_INVALID},
        // Valeurs recopiées dans le formulaire : refusées hors de leur forme.
        {"/sia/notam-aero?icaos=LFBO&traffic=VI%0D%0ASet-Cookie:x", "{\"error\":\"Paramètre traffic invalide (lettres "
                                                                   "seulement, 4 au plus).\"}"},
        {"/sia/notam-aero?icaos=LFBO&valid_from=2026-03-19%2008:10", "{\"error\":\"Paramètre valid_from invalide (date "
                                                                    "et heure UTC, par exemple 2025-03-01T08:05:00Z).\"}"},
        {"/sia/notam-route?route=LFCM,LFNU&fl_upper=1150", "{\"error\":\"Paramètre fl_upper invalide (1 à 3 chiffres).\"}"},
        {"/sia/notam-route?route=LFCM,LFNU&fl_lower=-1", "{\"error\":\"Paramètre fl_lower invalide (1 à 3 chiffres).\"}"},
        {"/sia/notam-route?route=LFCM,LFNU&width=2%260", "{\"error\":\"Paramètre width invalide (1 à 3 chiffres).\"}"},
        {"/sia/notam-route?route=LFCM,LFNU&radius_ad=10;", "{\"error\":\"Paramètre radius_ad invalide (1 à 3 chiffres).\"}"},
    };
    for (const auto& c : cases) {
        const TestReply reply = send_request(server.port(), {"GET", c.target});
        EXPECT_EQ(reply.status, 400u) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
        EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8") << c.target;
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << c.target;
    }
    // Counted once after the loop: zero here proves that no case reached the upstream, since the
    // record is never cleared in this test.
    EXPECT_EQ(sofia.requests().size(), 0u);
}

// One fault of the peer with its expected trace: message appears in both the log line and the JSON
// body, and requests is the number of calls made before the relay gives up.
struct FailureCase {
    const char* label;
    SofiaPeer::Switches switches;
    const char* message;
    std::size_t requests;
};

TEST(SiaNotamRoutes, EchecsDeLaSessionRepondus502) {
    SofiaPeer sofia;
    RelayServer server(sofia_upstreams(sofia.base_url()));

    // The count shows where the session stops: 1 when the page gives no cookie, 2 when the save is
    // refused, 3 when the bulletin itself is refused or unreadable. That last case is a failure
    // despite its HTTP 200, because no message can be found in the page.
    const FailureCase cases[] = {
        {"sans cookie", {.withhold_cookie = true}, "SOFIA n'a pas fourni de cookie de session.", 1},
        {"enregistrement refusé", {.refuse_save = true}, "SOFIA (session) : Préparation refusée", 2},
        {"exposé refusé", {.refuse_bulletin = true}, "SOFIA : Service NOTAM momentanément indisponible & en maintenance.",
         3},
        {"page sans message", {.without_message = true}, "Réponse SOFIA illisible (HTTP 200 OK).", 3},
    };
    for (const auto& c : cases) {
        sofia.set(c.switches);
        for (const char* route : {"aero", "route"}) {
            sofia.clear_requests();
            // One side is turned into a std::string so that the text is compared; two const char
            // pointers would compare addresses.
            const std::string target = std::string("/sia/notam-") + route +
                                       (route == std::string("aero") ? "?icaos=LFBO" : "?route=LFCM,LFNU");
            // The capture surrounds the request alone and is compared in full, so any additional
            // line written to stderr during the call fails the test.
            testing::internal::CaptureStderr();
            const TestReply reply = send_request(server.port(), {"GET", target});
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "[sia notam-" + std::string(route) + "] " + c.message + "\n")
                << c.label;
            EXPECT_EQ(reply.status, 502u) << c.label;
            EXPECT_EQ(reply.body, "{\"error\":\"" + std::string(c.message) + "\"}") << c.label;
            EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8") << c.label;
            EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << c.label;
            EXPECT_EQ(sofia.requests().size(), c.requests) << c.label;
        }
    }
}

// SOFIA réduit à un script : la page pose un cookie, puis l'enregistrement et l'exposé répondent
// selon le cas.
TEST(SiaNotamRoutes, EchecsDeTransportEtRefusSansMessage) {
    struct Case {
        const char* label;
        PeerReply save;
        PeerReply bulletin;
        const char* message_start;
    };
    // Only the start of each message is compared, which leaves room for transport details after
    // it. The prefix tells the stages apart: a 5000-byte reply cut after 100 bytes is reported
    // under session during the save and under PIB during the bulletin.
    const Case cases[] = {
        {"refus sans message", PeerReply(503, "<p>indisponible</p>"), PeerReply(200),
         "SOFIA (session) : HTTP 503 Service Unavailable"},
        {"enregistrement coupé", PeerReply(200, std::string(5000, 'x')).cut_after(100), PeerReply(200),
         "SOFIA (session) : lecture de la réponse interrompue"},
        {"exposé coupé", PeerReply(200), PeerReply(200, std::string(5000, 'x')).cut_after(100),
         "SOFIA (PIB) : lecture de la réponse interrompue"},
        {"exposé sans message en erreur", PeerReply(200), PeerReply(500, "<p>panne</p>"),
         "Réponse SOFIA illisible (HTTP 500 Internal Server Error)."},
    };
    for (const auto& c : cases) {
        // The handler holds a reference to the current case, which outlives the peer because both
        // belong to the same iteration.
        UpstreamPeer sofia([&c](const PeerRequest& request) {
            if (request.method == "GET") return PeerReply(200, "<form></form>", {{"Set-Cookie", "JSESSIONID=s1; Path=/"}});
            // Both POSTs go to the same path, so the body decides: only the save contains
            // postsaveinsessionprepa.
            return request.body.find("postsaveinsessionprepa") != std::string::npos ? c.save : c.bulletin;
        });
        RelayServer server(sofia_upstreams(sofia.base_url()));
        testing::internal::CaptureStderr();
        const TestReply reply = send_request(server.port(), {"GET", "/sia/notam-aero?icaos=LFBO"});
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply.status, 502u) << c.label;
        EXPECT_TRUE(reply.body.starts_with("{\"error\":\"" + std::string(c.message_start))) << c.label << reply.body;
        EXPECT_TRUE(logged.starts_with("[sia notam-aero] " + std::string(c.message_start))) << c.label << logged;
    }

    // Relies on nothing listening on port 1 of the local machine, so the connection fails before
    // any HTTP exchange.
    RelayServer nowhere(sofia_upstreams("http://127.0.0.1:1"));
    testing::internal::CaptureStderr();
    const TestReply reply = send_request(nowhere.port(), {"GET", "/sia/notam-route?route=LFCM,LFNU"});
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("[sia notam-route] SOFIA injoignable : "));
    EXPECT_EQ(reply.status, 502u);
    EXPECT_TRUE(reply.body.starts_with("{\"error\":\"SOFIA injoignable : ")) << reply.body;
}

// Un envoi du formulaire redirigé hors du SIA s'arrête là : l'hôte étranger ne reçoit rien.
TEST(SiaNotamRoutes, RedirectionHorsDuSiaRefusee) {
    const auto foreign = foreign_peer();
    SofiaPeer sofia;
    // Only POSTs are redirected, so the form page still answers and the session reaches the save
    // before it meets the foreign host.
    sofia.set({.redirect_posts = foreign->base_url() + "/sofia"});
    RelayServer server(sofia_upstreams(sofia.base_url()));
    testing::internal::CaptureStderr();
    const TestReply reply = send_request(server.port(), {"GET", "/sia/notam-aero?icaos=LFBO"});
    const std::string logged = testing::internal::GetCapturedStderr();
    const std::string message = "SOFIA (session) : redirection refusée vers un hôte hors du SIA : 127.0.0.9";
    EXPECT_EQ(reply.status, 502u);
    EXPECT_EQ(reply.body, "{\"error\":\"" + message + "\"}");
    EXPECT_EQ(logged, "[sia notam-aero] " + message + "\n");
    // Two requests are the page and the redirected save: the bulletin is never asked for once the
    // redirect has been refused.
    EXPECT_EQ(sofia.requests().size(), 2u);
    EXPECT_TRUE(foreign->requests().empty());
}

}  // namespace

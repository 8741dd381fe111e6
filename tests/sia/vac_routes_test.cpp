/*
 * Checks the chart relay from both ends: what the client receives, and which requests reached the
 * upstream peer and in what order. A test typically builds a SofiaPeer, starts a server whose
 * settings point at it, sends requests over loopback, then reads what the peer recorded. The
 * server keeps the base address obtained from the POST to /sofia, so the order of requests within
 * a test matters: a later one may skip the POST that an earlier one caused. Failures are checked
 * on stderr as well as in the reply, which is why captures surround those requests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "peers/sofia_peer.hpp"
#include "sia/vac_routes.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace ventrel_test;
using ventrel_lib::loopback::Method;

// Sits between a cycle's base address and the airport code; the expectations append the code and
// ".pdf" to it.
constexpr const char* CHART = "/Atlas-VAC/PDF_AIPparSSection/VAC/AD/AD-2.";
// 30 × 1,024 × 1,024 = 31,457,280 bytes. The limit is inclusive: a chart of exactly this size is
// served, one byte more is refused.
constexpr std::size_t CHART_CAP_BYTES = 30u * 1024u * 1024u;

// Starts from the unreachable set and redirects just the SOFIA and eAIP addresses to the peer, so
// a route that strayed to another upstream would not find this peer there.
ventrel_lib::proxies::ProxySettings vac_upstreams(const SofiaPeer& sofia) {
    auto settings = unreachable_upstreams();
    settings.sofia_base_url = sofia.base_url();
    settings.eaip_base_url = sofia.eaip_base_url();
    return settings;
}

// « POST /sofia » ou « GET chemin », pour lire l'ordre des requêtes d'un coup d'œil.
std::vector<std::string> summary(const std::vector<SofiaRequest>& requests) {
    std::vector<std::string> lines;
    for (const auto& request : requests) lines.push_back(request.method + " " + request.target);
    return lines;
}

// Drops the eAIP host prefix from the cycle base, leaving the request target in the form the peer
// records. The result follows the peer's current cycle, so a test needing the old path must call
// this before change_cycle().
std::string chart_path(const SofiaPeer& sofia, const std::string& code) {
    return sofia.current_cycle_base().substr(sofia.eaip_base_url().size()) + CHART + code + ".pdf";
}

TEST(SiaVac, LienDeLAtlasEtModeleDAdresse) {
    SofiaPeer sofia;
    RelayServer server(vac_upstreams(sofia));

    const TestReply reply = send_request(server.port(), {"GET", "/sia/vac-link"});
    EXPECT_EQ(reply.status, 200u);
    const std::string base = sofia.current_cycle_base();
    // Compared as one string, so key order counts too, and {icao} must come through literally for
    // the client to fill in.
    EXPECT_EQ(reply.body, "{\"eaipBase\":\"" + base + "\",\"pdfTemplate\":\"" + base + CHART + "{icao}.pdf\"}");
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");

    const auto requests = sofia.requests();
    // An ASSERT rather than an EXPECT, because requests[0] is read just below and an empty list
    // must stop the test.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/sofia");
    EXPECT_EQ(requests[0].body, "%3Aoperation=postgetlastlinkvacaerodrome");
    // The whole list is compared, so one extra header of the relay's own would fail here as surely
    // as a missing one.
    EXPECT_EQ(requests[0].own_header_names(), (std::vector<std::string>{"content-type", "x-requested-with"}));
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(requests[0].header("x-requested-with"), "XMLHttpRequest");
}

TEST(SiaVac, CarteServieDepuisLaBaseGardee) {
    SofiaPeer sofia;
    RelayServer server(vac_upstreams(sofia));

    // The code arrives as " lfbo " once decoded; blanks are trimmed and letters raised, and LFBO
    // is what appears in the file name and in the upstream path.
    const TestReply first = send_request(server.port(), {"GET", "/sia/vac/%20lfbo%20"});
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, SofiaPeer::chart_pdf());
    EXPECT_EQ(first.header("content-type"), "application/pdf");
    EXPECT_EQ(first.header("content-disposition"), "inline; filename=\"VAC-LFBO.pdf\"");
    EXPECT_EQ(first.header("access-control-allow-origin"), "*");
    const TestReply second = send_request(server.port(), {"GET", "/sia/vac/LFPG"});
    EXPECT_EQ(second.status, 200u);
    EXPECT_EQ(second.header("content-disposition"), "inline; filename=\"VAC-LFPG.pdf\"");
    EXPECT_EQ(send_request(server.port(), {"GET", "/sia/vac-link"}).status, 200u);

    // Three client requests, one POST: LFPG reuses the base fetched for LFBO, and the vac-link
    // request is answered from it with no upstream traffic.
    EXPECT_EQ(summary(sofia.requests()),
              (std::vector<std::string>{"POST /sofia", "GET " + chart_path(sofia, "LFBO"), "GET " + chart_path(sofia, "LFPG")}));
}

TEST(SiaVac, CodesRefusesSansJoindreSofia) {
    SofiaPeer sofia;
    RelayServer server(vac_upstreams(sofia));
    // In turn: digits, five letters, three letters, nothing left after trimming, and a non-ASCII
    // letter. The last is four characters but five bytes, as É takes two in UTF-8.
    for (const char* target : {"/sia/vac/LF12", "/sia/vac/LFBOX", "/sia/vac/LFB", "/sia/vac/%20%20", "/sia/vac/L%C3%89BO"}) {
        const TestReply reply = send_request(server.port(), {"GET", target});
        EXPECT_EQ(reply.status, 400u) << target;
        EXPECT_EQ(reply.body, "{\"error\":\"Code OACI invalide.\"}") << target;
        EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8") << target;
    }
    EXPECT_EQ(sofia.requests().size(), 0u);
}

// Horloge d'essai : l'instant de départ plus un décalage réglé par le test.
struct TestClock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Shared through a pointer so that a change made by the test reaches the function already
    // handed to the cache; atomic because the server may read it from another thread.
    std::shared_ptr<std::atomic<long long>> offset_s = std::make_shared<std::atomic<long long>>(0);

    ventrel_lib::sia::VacBaseCache::Clock clock() const {
        // Captures copies of the start and of the pointer, not the TestClock itself, so the
        // function stays valid wherever the cache keeps it.
        return [start = start, offset = offset_s] { return start + std::chrono::seconds(offset->load()); };
    }
};

TEST(SiaVac, BaseGardeeSixHeuresSelonLHorloge) {
    SofiaPeer sofia;
    TestClock clock;
    auto settings = std::make_shared<ventrel_lib::sia::SiaSettings>();
    settings->sofia_base_url = sofia.base_url();
    settings->eaip_base_url = sofia.eaip_base_url();
    settings->supaip_base_url = "http://127.0.0.1:1";
    settings->vac_base_cache = std::make_shared<ventrel_lib::sia::VacBaseCache>(clock.clock());
    // Holds the settings by shared pointer, so successive requests meet the same cache and the
    // settings live as long as the handler.
    auto handler = [settings](const ventrel_lib::loopback::RouteRequest& request) {
        return ventrel_lib::sia::vac_chart(request, *settings);
    };
    LoopbackServer server(test_router(unreachable_upstreams(), {}, {{"/sia/vac/:icao", Method::get, handler}}));

    struct Step {
        long long offset_s;
        std::size_t sofia_posts;  // envois à SOFIA depuis le début
    };
    // 21,600 s is six hours. A base fetched at 0 still serves at 21,599 and is fetched again at
    // 21,600; that restarts the period, so 43,199 adds no POST and 43,200 brings the third. The
    // read at 21,599 does not prolong the first period.
    const Step steps[] = {{0, 1}, {1, 1}, {21'599, 1}, {21'600, 2}, {21'600 + 21'599, 2}, {2 * 21'600, 3}};
    for (const auto& step : steps) {
        *clock.offset_s = step.offset_s;
        EXPECT_EQ(send_request(server.port(), {"GET", "/sia/vac/LFBO"}).status, 200u) << step.offset_s;
        const auto requests = sofia.requests();
        // Chart downloads are recorded too, so POSTs are counted apart. The record is not cleared
        // between steps, hence the cumulative totals.
        const auto posts = std::ranges::count(requests, std::string("POST"), &SofiaRequest::method);
        EXPECT_EQ(static_cast<std::size_t>(posts), step.sofia_posts) << step.offset_s;
    }
}

TEST(SiaVac, ChangementDeCycleRedemandeLaBaseUneFois) {
    SofiaPeer sofia;
    RelayServer server(vac_upstreams(sofia));
    ASSERT_EQ(send_request(server.port(), {"GET", "/sia/vac/LFBO"}).status, 200u);
    // Taken before the cycle changes, since chart_path() would afterwards give the new address.
    const std::string old_chart = chart_path(sofia, "LFBO");

    sofia.change_cycle();
    sofia.clear_requests();
    const TestReply reply = send_request(server.port(), {"GET", "/sia/vac/LFBO"});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, SofiaPeer::chart_pdf());
    const std::string new_chart = chart_path(sofia, "LFBO");
    // If both cycles shared a path, the order checked next could not tell the retry from the first
    // attempt.
    ASSERT_NE(new_chart, old_chart);
    // The kept base leads to a failed download, which triggers one new POST and a second download.
    // The client sees just the final 200.
    EXPECT_EQ(summary(sofia.requests()),
              (std::vector<std::string>{"GET " + old_chart, "POST /sofia", "GET " + new_chart}));

    // La nouvelle base a remplacé l'ancienne ; une carte absente du cycle n'est demandée qu'une fois.
    sofia.clear_requests();
    EXPECT_EQ(send_request(server.port(), {"GET", "/sia/vac/LFPG"}).status, 200u);
    testing::internal::CaptureStderr();
    const TestReply missing = send_request(server.port(), {"GET", "/sia/vac/LFXX"});
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, "{\"error\":\"VAC LFXX indisponible sur le site du SIA (HTTP 404 Not Found).\"}");
    EXPECT_EQ(logged, "[sia vac] " + sofia.current_cycle_base() + CHART + "LFXX.pdf → HTTP 404 Not Found\n");
    // LFPG needs no POST, proof that the new base was kept. The 404 for LFXX makes the server ask
    // for the base again; as it is unchanged, the chart is not requested a second time.
    EXPECT_EQ(summary(sofia.requests()),
              (std::vector<std::string>{"GET " + chart_path(sofia, "LFPG"), "GET " + chart_path(sofia, "LFXX"),
                                        "POST /sofia"}));
}

TEST(SiaVac, LiensRefusesEtRienDeGarde) {
    SofiaPeer sofia;
    RelayServer server(vac_upstreams(sofia));
    const std::string cycle = sofia.current_cycle_base().substr(sofia.eaip_base_url().size());
    // Cuts from the last colon, which stays in the result, so it can be pasted straight after a
    // host name.
    const std::string port = sofia.eaip_base_url().substr(sofia.eaip_base_url().rfind(':'));

    struct Case {
        const char* label;
        SofiaPeer::Switches switches;
        std::string message;
    };
    const std::string plain_http = "http://127.0.0.1" + port + cycle + "/Atlas-VAC/home.htm";
    const std::string foreign = "https://sia.example.net" + cycle + "/Atlas-VAC/home.htm";
    // The question mark comes before /Atlas-VAC/, so the part that would become the base contains
    // a query.
    const std::string with_query = "https://127.0.0.1" + port + "/eAIP?x=1/Atlas-VAC/home.htm";
    const Case cases[] = {
        {"sans message", {.without_message = true}, "Lien Atlas VAC introuvable dans la réponse SOFIA."},
        {"HTTP en clair", {.link_message = plain_http}, "Lien Atlas VAC inattendu : " + plain_http},
        {"hôte étranger", {.link_message = foreign}, "Lien Atlas VAC inattendu : " + foreign},
        {"requête dans la base", {.link_message = with_query}, "Lien Atlas VAC inattendu : " + with_query},
        {"sans Atlas-VAC", {.link_message = "Service en maintenance"},
         "Lien Atlas VAC inattendu : Service en maintenance"},
    };
    // One server runs through the whole table: had a refused link been kept, the next request
    // would show no POST.
    for (const auto& c : cases) {
        sofia.set(c.switches);
        for (const char* target : {"/sia/vac-link", "/sia/vac/LFBO"}) {
            sofia.clear_requests();
            testing::internal::CaptureStderr();
            const TestReply reply = send_request(server.port(), {"GET", target});
            // The std::string makes this compare text; two char pointers would compare addresses.
            const std::string tag = target == std::string("/sia/vac-link") ? "[sia vac-link] " : "[sia vac] ";
            EXPECT_EQ(testing::internal::GetCapturedStderr(), tag + c.message + "\n") << c.label;
            EXPECT_EQ(reply.status, 502u) << c.label;
            EXPECT_EQ(reply.body, "{\"error\":\"" + c.message + "\"}") << c.label;
            EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8") << c.label;
            // Rien n'est gardé : chaque demande redemande le lien, aucune carte n'est prise.
            EXPECT_EQ(summary(sofia.requests()), std::vector<std::string>{"POST /sofia"}) << c.label;
        }
    }

    // « /Atlas-VAC/ » deux fois : la base s'arrête à la première.
    sofia.set({.link_message = sofia.current_cycle_base() + "/Atlas-VAC/PDF/Atlas-VAC/home.htm"});
    const TestReply link = send_request(server.port(), {"GET", "/sia/vac-link"});
    EXPECT_EQ(link.status, 200u);
    // The closing quote and comma are part of the prefix, so a base cut at the second /Atlas-VAC/
    // would fail.
    EXPECT_TRUE(link.body.starts_with("{\"eaipBase\":\"" + sofia.current_cycle_base() + "\",")) << link.body;
}

TEST(SiaVac, CartesRefuseesParLeSiaOuNonPdf) {
    SofiaPeer sofia;
    RelayServer server(vac_upstreams(sofia));

    struct Case {
        const char* label;
        SofiaPeer::Switches switches;
        unsigned status;
        std::string message;
        std::string logged = {};  // vide : le message lui-même
    };
    // The header line is 9 bytes, so the padding brings the body to exactly the cap.
    std::string at_cap = "%PDF-1.4\n" + std::string(CHART_CAP_BYTES - 9, ' ');
    // An upstream 503 becomes 502, unlike the missing chart above, which stays a 404. Its log line
    // carries the full address instead of the client message, hence the separate field.
    const Case cases[] = {
        {"autre statut", {.chart_status = 503u}, 502,
         "VAC LFBO indisponible sur le site du SIA (HTTP 503 Service Unavailable).",
         sofia.current_cycle_base() + CHART + "LFBO.pdf → HTTP 503 Service Unavailable\n"},
        {"page HTML servie en 200", {.chart_body = "<html>Erreur</html>"}, 502, "Le SIA n'a pas renvoyé un document PDF."},
        {"corps vide", {.chart_body = ""}, 502, "Le SIA n'a pas renvoyé un document PDF."},
        {"un octet au-delà de 30 Mio", {.chart_body = at_cap + " "}, 502, "réponse trop volumineuse"},
        {"30 Mio tout juste", {.chart_body = at_cap}, 200, ""},
    };
    for (const auto& c : cases) {
        sofia.set(c.switches);
        testing::internal::CaptureStderr();
        const TestReply reply = send_request(server.port(), {"GET", "/sia/vac/LFBO"});
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply.status, c.status) << c.label;
        if (c.status == 200) {
            EXPECT_EQ(reply.body.size(), CHART_CAP_BYTES) << c.label;
            continue;
        }
        // Just the start is compared, which lets a message carry further detail after the expected
        // text.
        EXPECT_TRUE(reply.body.starts_with("{\"error\":\"" + c.message)) << c.label << " " << reply.body.substr(0, 200);
        EXPECT_TRUE(logged.starts_with("[sia vac] ")) << c.label << logged;
        EXPECT_NE(logged.find(c.logged.empty() ? c.message : c.logged), std::string::npos) << c.label << logged;
    }

    RelayServer nowhere(unreachable_upstreams());
    testing::internal::CaptureStderr();
    const TestReply reply = send_request(nowhere.port(), {"GET", "/sia/vac/LFBO"});
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("[sia vac] SOFIA injoignable : "));
    EXPECT_EQ(reply.status, 502u);
    EXPECT_TRUE(reply.body.starts_with("{\"error\":\"SOFIA injoignable : ")) << reply.body;
}

// Lien et carte redirigés hors du SIA : rien n'est demandé à l'hôte étranger.
TEST(SiaVac, RedirectionsHorsDuSiaRefusees) {
    // Outlives both cases so that its record covers them together. It really listens, so an empty
    // record means the redirect was not followed, not that a connection failed.
    const auto foreign = foreign_peer();
    const std::string away = foreign->base_url() + "/AD-2.LFBO.pdf";
    struct Case {
        const char* label;
        SofiaPeer::Switches switches;
        const char* target;
        const char* log_tag;
        std::string message;
    };
    const Case cases[] = {
        {"lien de l'Atlas", {.redirect_posts = away}, "/sia/vac-link", "[sia vac-link] ",
         "SOFIA injoignable : redirection refusée vers un hôte hors du SIA : 127.0.0.9"},
        {"carte", {.redirect_charts = away}, "/sia/vac/LFBO", "[sia vac] ",
         "redirection refusée vers un hôte hors du SIA : 127.0.0.9"},
    };
    for (const auto& c : cases) {
        // A new peer and server per case, so no base carries over and the chart case goes through
        // a normal link request before its redirected download.
        SofiaPeer sofia;
        RelayServer server(vac_upstreams(sofia));
        sofia.set(c.switches);
        testing::internal::CaptureStderr();
        const TestReply reply = send_request(server.port(), {"GET", c.target});
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply.status, 502u) << c.label;
        EXPECT_EQ(reply.body, "{\"error\":\"" + c.message + "\"}") << c.label;
        EXPECT_EQ(logged, c.log_tag + c.message + "\n") << c.label;
    }
    EXPECT_TRUE(foreign->requests().empty());
}

}  // namespace

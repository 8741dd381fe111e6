/*
 * Runs the two supplement routes end to end: a loopback server answers requests, a peer plays the
 * SIA site, and the service between them reads the list page, finds the supplement and downloads
 * its PDF. One route returns the item with its extracted text as JSON, the other the PDF bytes.
 * SupAipSite ties these together and gives the service a clock that tests move by hand, so cache
 * ages are exact. The peer counts its requests, which is how the tests tell a cached answer from a
 * new download.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback/router.hpp"
#include "pdf-fixture/pdf_writer.hpp"
#include "peers/supaip_peer.hpp"
#include "sia/sia_common.hpp"
#include "sia/supaip_routes.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace std::chrono_literals;
using namespace ventrel_test;
using ventrel_lib::loopback::Captures;
using ventrel_lib::loopback::Method;
using ventrel_lib::loopback::Route;
using ventrel_lib::loopback::Router;
namespace sia = ventrel_lib::sia;

// 30 MiB, as 30 × 1048576 = 31457280; a body of exactly this size is still accepted.
constexpr std::size_t PDF_LIMIT = 31'457'280;

const std::string& sup_pdf() {
    static const std::string pdf = ventrel_tools::text_pdf(ventrel_tools::supaip_demo_pages(123, 2025, 2));
    return pdf;
}

PeerReply pdf_reply(std::string body) { return PeerReply(200, std::move(body), {{"Content-Type", "application/pdf"}}); }

// Le site du SIA, le service sur une horloge que l'essai avance, et ses deux routes servies.
struct SupAipSite {
    // By the time this body runs the server member already exists, since members are initialised
    // first; the row and its PDF only have to be in place before the first request.
    SupAipSite() {
        SupAipRow row = supaip_row("123/25");
        row.title_html = "Zone <em>réglementée</em>\n   temporaire « Étang de Berre »";
        row.dates_html = supaip_dates_cell("12/02/2025", "28/03/2025", true, false, true);
        peer.add_row(row);
        peer.set_pdf("123-25.pdf", pdf_reply(sup_pdf()));
    }

    std::shared_ptr<sia::SupAipService> make_service() {
        sia::SupAipSettings settings;
        settings.base_url = peer.base_url();
        // Two hosts are allowed: the peer, and a second loopback address that does not answer, so
        // that a followed link can be told from a refused one.
        settings.document_hosts = sia::sia_hosts({"https://127.0.0.2:1", peer.base_url()});
        // Captures copies of the start and of the shared pointer, not this object, so the clock
        // stays valid for as long as the service holds it and sees each later advance.
        settings.now = [start = start, offset = offset] { return start + offset->load(); };
        return std::make_shared<sia::SupAipService>(std::move(settings));
    }

    Router router() {
        // Both handlers share one service and hence one list cache: a list read through either
        // route serves the other.
        auto service = make_service();
        std::vector<Route> routes;
        routes.push_back({"/sia/supaip/:year/:seq", {{Method::get, sia::supaip_document_handler(service)}},
                          Captures::Unsigned32});
        routes.push_back({"/sia/supaip-pdf/:year/:seq", {{Method::get, sia::supaip_pdf_handler(service)}},
                          Captures::Unsigned32});
        return Router(std::move(routes));
    }

    // Load and store are two separate steps, as std::atomic of a duration has no addition. This
    // holds because only the test's own thread moves the clock; a second writer could lose an
    // advance.
    void advance(std::chrono::seconds by) { *offset = offset->load() + by; }

    TestReply get(const std::string& target) { return send_request(server.port(), {"GET", target}); }

    SupAipPeer peer;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::shared_ptr<std::atomic<std::chrono::seconds>> offset = std::make_shared<std::atomic<std::chrono::seconds>>(0s);
    // Must stay last: router() reads peer, start and offset, and members are initialised in the
    // order declared. On destruction the server goes first, before the peer it depends on.
    LoopbackServer server{router()};
};

// Gives an empty string when the JSON object has no error member; a body that is not JSON throws
// and fails the test.
std::string error_of(const TestReply& reply) { return nlohmann::json::parse(reply.body).value("error", ""); }

TEST(SupAipRoutes, DocumentAnswerIsTheItemWithItsExtractedText) {
    SupAipSite site;
    const TestReply reply = site.get("/sia/supaip/25/123");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    const auto body = nlohmann::json::parse(reply.body);
    EXPECT_EQ(body["seq"], 123);
    EXPECT_EQ(body["year"], 2025);
    EXPECT_EQ(body["number"], "123/25");
    EXPECT_EQ(body["title"], "Zone réglementée temporaire « Étang de Berre »");
    EXPECT_EQ(body["validFrom"], "12/02/2025");
    EXPECT_EQ(body["validTo"], "28/03/2025");
    EXPECT_EQ(body["ifr"], true);
    EXPECT_EQ(body["vfr"], false);
    EXPECT_EQ(body["airac"], true);
    EXPECT_EQ(body["url"], site.peer.pdf_url("123-25.pdf"));
    const std::string text = body["text"];
    EXPECT_NE(text.find("création de zones réglementées temporaires (ZRT) « Étang de Berre »"), std::string::npos);
    EXPECT_NE(text.find("SUP AIP 123/25 — page 2/2"), std::string::npos);

    // L'année sur deux ou quatre chiffres : le même supplément, tiré des deux caches.
    EXPECT_EQ(site.get("/sia/supaip/2025/123").body, reply.body);
    EXPECT_EQ(site.peer.list_requests(), 1u);
    // One download for two requests shows that 25 and 2025 lead to the same cached text.
    EXPECT_EQ(site.peer.pdf_requests("123-25.pdf"), 1u);
}

TEST(SupAipRoutes, PdfRouteServesTheBytesUnderTheSupplementsNameEveryTime) {
    SupAipSite site;
    for (const char* target : {"/sia/supaip-pdf/25/123", "/sia/supaip-pdf/2025/123"}) {
        const TestReply reply = site.get(target);
        ASSERT_EQ(reply.status, 200u) << reply.body;
        EXPECT_EQ(reply.header("content-type"), "application/pdf");
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
        EXPECT_EQ(reply.header("content-disposition"), "inline; filename=\"SUP-AIP-123-25.pdf\"");
        EXPECT_EQ(reply.body, sup_pdf());
    }
    // PDF bytes are not cached: each of the two requests downloads again, though the list is read
    // once.
    EXPECT_EQ(site.peer.pdf_requests("123-25.pdf"), 2u);
    EXPECT_EQ(site.peer.list_requests(), 1u);
}

TEST(SupAipRoutes, ListIsKeptThreeHoursAndTextsADay) {
    SupAipSite site;
    ASSERT_EQ(site.get("/sia/supaip/25/123").status, 200u);
    // One second short of three hours (10800 s) the list is still used; a second later it is read
    // again, so reaching the limit already counts as expired.
    site.advance(10'799s);
    ASSERT_EQ(site.get("/sia/supaip/25/123").status, 200u);
    EXPECT_EQ(site.peer.list_requests(), 1u);
    site.advance(1s);
    ASSERT_EQ(site.get("/sia/supaip/25/123").status, 200u);
    EXPECT_EQ(site.peer.list_requests(), 2u);
    EXPECT_EQ(site.peer.pdf_requests("123-25.pdf"), 1u);
    // Brings the clock to 86399 s, where the text is still cached. One second later it is fetched
    // again although it was served a moment before: the day runs from the extraction, not from the
    // last use.
    site.advance(86'400s - 10'800s - 1s);
    ASSERT_EQ(site.get("/sia/supaip/25/123").status, 200u);
    EXPECT_EQ(site.peer.pdf_requests("123-25.pdf"), 1u);
    site.advance(1s);
    ASSERT_EQ(site.get("/sia/supaip/25/123").status, 200u);
    EXPECT_EQ(site.peer.pdf_requests("123-25.pdf"), 2u);
}

TEST(SupAipRoutes, SupplementMissingFromAFreshListRefetchesItAtMostOnceAMinute) {
    SupAipSite site;
    ASSERT_EQ(site.get("/sia/supaip/25/123").status, 200u);
    site.peer.add_row(supaip_row("124/25"));
    site.peer.set_pdf("124-25.pdf", pdf_reply(sup_pdf()));

    // Liste lue il y a moins d'une minute : pas de nouvel appel.
    site.advance(30s);
    const TestReply early = site.get("/sia/supaip-pdf/25/124");
    EXPECT_EQ(early.status, 404u);
    EXPECT_EQ(error_of(early), "SUP AIP 124/25 absent de la liste en vigueur du SIA.");
    EXPECT_EQ(site.peer.list_requests(), 1u);

    // The list is now 61 s old, so a number it lacks justifies one more read.
    site.advance(31s);
    EXPECT_EQ(site.get("/sia/supaip-pdf/25/124").status, 200u);
    EXPECT_EQ(site.peer.list_requests(), 2u);

    // Un numéro qui n'existe pas ne relit la liste qu'une fois par minute.
    site.advance(60s);
    // The list was read 60 s ago, so the first miss reads it again (third read) and the second,
    // with the year in four digits, does not. At 59 s nothing is read; at 60 s the fourth read
    // follows.
    EXPECT_EQ(site.get("/sia/supaip/25/999").status, 404u);
    EXPECT_EQ(site.get("/sia/supaip/2025/999").status, 404u);
    site.advance(59s);
    EXPECT_EQ(site.get("/sia/supaip/25/999").status, 404u);
    EXPECT_EQ(site.peer.list_requests(), 3u);
    site.advance(1s);
    const TestReply missing = site.get("/sia/supaip/25/999");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.header("access-control-allow-origin"), "*");
    EXPECT_EQ(error_of(missing), "SUP AIP 999/25 absent de la liste en vigueur du SIA.");
    EXPECT_EQ(site.peer.list_requests(), 4u);
}

TEST(SupAipRoutes, LinksAreFollowedOnlyToTheSiaHosts) {
    SupAipSite site;
    site.peer.add_row(supaip_row("5/25", "https://sia.example.org/media/SUP-5-25.pdf"));
    site.peer.add_row(supaip_row("6/25", "https://127.0.0.2:1/media/SUP-6-25.pdf"));
    // substr(8) drops the scheme and its slashes, leaving the peer's host and port. The host is an
    // allowed one, yet the user name before it makes the link refused.
    site.peer.add_row(supaip_row("7/25", "https://user@" + site.peer.base_url().substr(8) + "/media/supaip/7-25.pdf"));
    // A refused link counts as an absent supplement (404), because row 123/25 keeps the list
    // valid; an allowed link whose host cannot be reached gives 502.
    EXPECT_EQ(site.get("/sia/supaip-pdf/25/5").status, 404u);
    EXPECT_EQ(site.get("/sia/supaip-pdf/25/7").status, 404u);
    // Un hôte du SIA configuré est suivi (ici injoignable).
    const TestReply sofia = site.get("/sia/supaip-pdf/25/6");
    EXPECT_EQ(sofia.status, 502u);
    EXPECT_TRUE(error_of(sofia).starts_with("Site du SIA injoignable : ")) << sofia.body;

    // Aucune ligne vers un hôte du SIA : la page est dite illisible.
    SupAipSite foreign;
    // Replaces the default row, so no usable row remains and the answer is 502 for an unreadable
    // list rather than 404.
    foreign.peer.set_rows({supaip_row("5/25", "https://sia.example.org/media/SUP-5-25.pdf")});
    const TestReply refused = foreign.get("/sia/supaip/25/5");
    EXPECT_EQ(refused.status, 502u);
    EXPECT_EQ(error_of(refused), "Liste des SUP AIP illisible : la structure de la page du SIA a peut-être changé.");
}

// Une redirection est une adresse que la réponse contient : suivie vers le SIA seulement.
TEST(SupAipRoutes, RedirectsAreFollowedOnlyToTheSiaHosts) {
    // Created outside the loop so that its record of requests spans the cases; it must still be
    // empty at the end.
    const auto foreign = foreign_peer();
    struct Case {
        const char* label;
        std::string location;
        unsigned status;
        std::string error;  // vide : le PDF servi
    };
    // The refusal names the host alone, so neither path nor query of the location reaches the
    // client; the error is compared exactly.
    const std::vector<Case> cases = {
        {"vers un hôte étranger", foreign->base_url() + "/media/SUP-123-25.pdf", 502,
         "Site du SIA injoignable : redirection refusée vers un hôte hors du SIA : 127.0.0.9"},
        {"vers un hôte étranger, requête tue", foreign->base_url() + "/x.pdf?cle=secret", 502,
         "Site du SIA injoignable : redirection refusée vers un hôte hors du SIA : 127.0.0.9"},
        {"vers le même hôte, adresse relative", "/media/supaip/deplace.pdf", 200, ""},
    };
    for (const auto& c : cases) {
        SupAipSite site;
        site.peer.set_pdf("123-25.pdf", PeerReply(302, "", {{"Location", c.location}}));
        site.peer.set_pdf("deplace.pdf", pdf_reply(sup_pdf()));
        testing::internal::CaptureStderr();
        const TestReply reply = site.get("/sia/supaip-pdf/25/123");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply.status, c.status) << c.label;
        if (c.error.empty()) {
            EXPECT_EQ(reply.body, sup_pdf()) << c.label;
            EXPECT_EQ(site.peer.pdf_requests("deplace.pdf"), 1u) << c.label;
        } else {
            EXPECT_EQ(error_of(reply), c.error) << c.label;
        }
    }
    EXPECT_TRUE(foreign->requests().empty());
}

TEST(SupAipRoutes, ListFailuresAnswer502AndKeepTheFormerList) {
    struct Case {
        const char* label;
        PeerReply reply;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"refus", PeerReply(500, "panne"), "Liste des SUP AIP : HTTP 500 Internal Server Error"},
        {"page sans ligne", PeerReply(200, "<html><table></table></html>"),
         "Liste des SUP AIP illisible : la structure de la page du SIA a peut-être changé."},
        {"lignes toutes écartées",
         PeerReply(200, "<tr class=\"tr_ligne_document\"><td class=\"lien_sup_aip\" href=\"https://x\"><b>0/25</b></tr>"),
         "Liste des SUP AIP illisible : la structure de la page du SIA a peut-être changé."},
    };
    for (const auto& c : cases) {
        SupAipSite site;
        // Fills the list cache first, so the failure below happens while an older good list is at
        // hand.
        ASSERT_EQ(site.get("/sia/supaip-pdf/25/123").status, 200u) << c.label;
        site.peer.set_list_reply(c.reply);
        site.advance(10'800s);
        const TestReply failed = site.get("/sia/supaip-pdf/25/123");
        EXPECT_EQ(failed.status, 502u) << c.label;
        EXPECT_EQ(failed.header("access-control-allow-origin"), "*") << c.label;
        EXPECT_EQ(error_of(failed), c.error) << c.label;
        // Pas de repli sur la liste périmée, mais la suivante, bonne, la remplace.
        site.peer.set_list_reply(std::nullopt);
        EXPECT_EQ(site.get("/sia/supaip-pdf/25/123").status, 200u) << c.label;
        // The first read, the failed one and the one that replaced it; had the failure been
        // cached, the last request would not have reached the peer.
        EXPECT_EQ(site.peer.list_requests(), 3u) << c.label;
    }
    SupAipSite unreachable;
    // The transfer breaks after 10 of 100 bytes; only the prefix that names the list step is
    // checked, not the transport's wording.
    unreachable.peer.set_list_reply(PeerReply(200, std::string(100, 'x')).cut_after(10));
    EXPECT_TRUE(error_of(unreachable.get("/sia/supaip/25/123")).starts_with("Liste des SUP AIP : "));
}

TEST(SupAipRoutes, DocumentFailuresAnswer502AndAreLogged) {
    std::string at_limit = "%PDF-1.4\n";
    // Nine bytes of header, then spaces up to the limit; one more space in the table below makes
    // it too large.
    at_limit.resize(PDF_LIMIT, ' ');
    struct Case {
        const char* label;
        PeerReply reply;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"refus", PeerReply(404, "absent"), "SUP AIP indisponible (HTTP 404 Not Found)."},
        {"pas un PDF", PeerReply(200, "<html>Maintenance</html>", {{"Content-Type", "application/pdf"}}),
         "Le SIA n'a pas renvoyé un document PDF."},
        {"trop court", pdf_reply("%PD"), "Le SIA n'a pas renvoyé un document PDF."},
        {"un octet de trop", pdf_reply(at_limit + " "), "SUP AIP trop volumineux pour être analysé."},
        {"illisible", pdf_reply("%PDF-1.4 rien d'autre"), "Lecture du PDF impossible : "},
    };
    for (const auto& c : cases) {
        SupAipSite site;
        site.peer.set_pdf("123-25.pdf", c.reply);
        testing::internal::CaptureStderr();
        const TestReply reply = site.get("/sia/supaip/25/123");
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply.status, 502u) << c.label;
        EXPECT_TRUE(error_of(reply).starts_with(c.error)) << c.label << " : " << reply.body;
        // The log line holds the route's tag, the document's link and the same message the client
        // receives.
        EXPECT_EQ(logged, "[sia supaip] " + site.peer.pdf_url("123-25.pdf") + " → " + error_of(reply) + "\n") << c.label;
        // Un échec n'est pas gardé : la requête suivante télécharge de nouveau.
        site.peer.set_pdf("123-25.pdf", pdf_reply(sup_pdf()));
        EXPECT_EQ(site.get("/sia/supaip/25/123").status, 200u) << c.label;
        EXPECT_EQ(site.peer.pdf_requests("123-25.pdf"), 2u) << c.label;
    }
}

TEST(SupAipRoutes, PdfSizeLimitIsCheckedWhileReading) {
    SupAipSite site;
    std::string at_limit = "%PDF-1.4\n";
    // A header followed by line feeds is enough here, since this route returns the bytes without
    // extracting their text.
    at_limit.resize(PDF_LIMIT, '\n');
    site.peer.set_pdf("123-25.pdf", pdf_reply(at_limit));
    const TestReply accepted = site.get("/sia/supaip-pdf/25/123");
    EXPECT_EQ(accepted.status, 200u);
    EXPECT_EQ(accepted.body.size(), PDF_LIMIT);

    // 64 Mio en deux moitiés espacées de 120 s : la limite tombe dans la première, la seconde
    // n'est jamais attendue. La pause est longue pour que la borne ne dépende pas de la charge
    // de la machine (la première moitié a pris 14 s sous une charge de 40).
    std::string huge = "%PDF-1.4\n";
    // Each half is 32 MiB (33554432 bytes), above the limit of 31457280, so the refusal can come
    // before the pause. The 100 s bound below stays under the 120 s that a full read would take at
    // least.
    huge.resize(std::size_t{64} << 20, ' ');
    site.peer.set_pdf("123-25.pdf", pdf_reply(huge).in_pieces(2, 120s));
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const TestReply refused = site.get("/sia/supaip-pdf/25/123");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.status, 502u);
    EXPECT_EQ(error_of(refused), "SUP AIP trop volumineux pour être analysé.");
    EXPECT_EQ(logged, "[sia supaip-pdf] " + site.peer.pdf_url("123-25.pdf") +
                          " → SUP AIP trop volumineux pour être analysé.\n");
    EXPECT_LT(elapsed, 100s);
}

TEST(SupAipRoutes, BrokenPdfTransfersAnswerTheirStep) {
    SupAipSite site;
    // The connection ends after 100 bytes of a valid PDF. The expected prefix names the download
    // step, whereas a broken list transfer answers with "Liste des SUP AIP : ".
    site.peer.set_pdf("123-25.pdf", pdf_reply(sup_pdf()).cut_after(100));
    const TestReply cut = site.get("/sia/supaip-pdf/25/123");
    EXPECT_EQ(cut.status, 502u);
    EXPECT_TRUE(error_of(cut).starts_with("SUP AIP : ")) << cut.body;
}

}  // namespace

// Banc, hors de la suite (désactivé) : le texte d'un SUP AIP de 40 pages par la route de
// l'application (requête locale, téléchargement depuis le pair, extraction dans l'enfant) contre
// pdftotext sur le même fichier, en tours alternés A B A B…
//   build/tests/ventrel_tests --gtest_also_run_disabled_tests --gtest_filter='SupAipBench.*'

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "loopback/router.hpp"
#include "pdf-fixture/pdf_writer.hpp"
#include "peers/supaip_peer.hpp"
#include "sia/pdf_text.hpp"
#include "sia/sia_common.hpp"
#include "sia/supaip_routes.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves this declaration to the program; the child receives the parent's environment
// through it.
extern char** environ;

namespace {

using namespace ventrel_test;
using Clock = std::chrono::steady_clock;
namespace sia = ventrel_lib::sia;

// An odd count gives the median a true middle: of 21 sorted values, index 10 has ten on either
// side. The two warm-up rounds come on top and are not kept.
constexpr int ROUNDS = 21;
constexpr int WARM_UP = 2;

// Takes a copy because sorting reorders it, and the caller's values stay in round order. The
// vector must not be empty; with an even count the upper of the two middle values is returned.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool run_pdftotext(const std::string& pdf, const std::string& out) {
    std::vector<std::string> args = {"pdftotext", "-enc", "UTF-8", pdf, out};
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn; the array ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns an error number rather than setting errno, and searches PATH for the
    // program.
    if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Waiting puts the child's whole run inside the measured time and leaves no zombie.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SupAipBench, DISABLED_FortyPagesThroughTheRouteAgainstPdftotext) {
    const std::string pdf = ventrel_tools::text_pdf(ventrel_tools::supaip_demo_pages(123, 2025, 40));
    TempDir dir;
    const std::string pdf_path = (dir.path() / "sup-aip-40.pdf").string();
    std::ofstream(pdf_path, std::ios::binary) << pdf;

    // Un supplément par tour : chaque requête manque le cache des textes et extrait pour de bon.
    SupAipPeer peer;
    // This makes 24 supplements: rounds ask for 1 to 23, and the last one serves the request that
    // loads the list before timing starts, so no round finds its text already cached.
    for (int seq = 1; seq <= ROUNDS + WARM_UP + 1; ++seq) {
        SupAipRow row;
        row.number_html = std::to_string(seq) + "/25";
        peer.add_row(row);
        peer.set_pdf(std::to_string(seq) + "-25.pdf",
                     PeerReply(200, pdf, {{"Content-Type", "application/pdf"}}));
    }
    sia::SupAipSettings settings;
    settings.base_url = peer.base_url();
    settings.document_hosts = sia::sia_hosts({peer.base_url()});
    auto service = std::make_shared<sia::SupAipService>(std::move(settings));
    std::vector<ventrel_lib::loopback::Route> routes;
    routes.push_back({"/sia/supaip/:year/:seq",
                      {{ventrel_lib::loopback::Method::get, sia::supaip_document_handler(service)}},
                      ventrel_lib::loopback::Captures::Unsigned32});
    LoopbackServer server{ventrel_lib::loopback::Router(std::move(routes))};
    // La liste est lue une fois avant les tours, comme dans l'usage (cache de 3 h).
    ASSERT_EQ(send_request(server.port(), {"GET", "/sia/supaip/25/" + std::to_string(ROUNDS + WARM_UP + 1)}).status,
              200u);

    std::vector<double> route_ms;
    std::vector<double> pdftotext_ms;
    std::vector<double> ratios;
    std::vector<double> child_ms;
    for (int round = 0; round < ROUNDS + WARM_UP; ++round) {
        auto start = Clock::now();
        const TestReply reply = send_request(server.port(), {"GET", "/sia/supaip/25/" + std::to_string(round + 1)});
        const double a = milliseconds_since(start);
        ASSERT_EQ(reply.status, 200u) << reply.body;
        start = Clock::now();
        ASSERT_TRUE(run_pdftotext(pdf_path, (dir.path() / "sortie.txt").string()));
        const double b = milliseconds_since(start);
        start = Clock::now();
        // Runs the extraction alone on the same bytes, without request or download, to show what
        // share of the route's time it takes.
        ASSERT_TRUE(sia::extract_pdf_text(pdf, sia::pdf_text_program_beside_executable()).ok());
        const double c = milliseconds_since(start);
        // Warm-up rounds run in full and are dropped here, before a value is recorded.
        if (round < WARM_UP) continue;
        child_ms.push_back(c);
        route_ms.push_back(a);
        pdftotext_ms.push_back(b);
        // Dividing within a round compares two runs made moments apart, so a slow drift in machine
        // load touches both sides.
        ratios.push_back(a / b);
    }
    double load[3] = {0, 0, 0};
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        // A short read is shown as a first load of -1; if the file cannot be opened, the zeros
        // stay.
        if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(file);
    }
    std::printf("SUP AIP de 40 pages (%zu octets), %d tours alternés ; charge %.2f %.2f %.2f\n", pdf.size(), ROUNDS,
                load[0], load[1], load[2]);
    std::printf("route (requête, téléchargement, extraction) : médiane %.1f ms (min %.1f, max %.1f)\n",
                median(route_ms), *std::min_element(route_ms.begin(), route_ms.end()),
                *std::max_element(route_ms.begin(), route_ms.end()));
    std::printf("pdftotext                                   : médiane %.1f ms (min %.1f, max %.1f)\n",
                median(pdftotext_ms), *std::min_element(pdftotext_ms.begin(), pdftotext_ms.end()),
                *std::max_element(pdftotext_ms.begin(), pdftotext_ms.end()));
    std::printf("extraction seule (enfant, même processus)   : médiane %.1f ms\n", median(child_ms));
    std::printf("rapport route / pdftotext, tour par tour : médiane %.2f\n", median(ratios));
    // The median of the per-round ratios decides: the route may take up to one and a half times as
    // long as pdftotext.
    EXPECT_LE(median(ratios), 1.5);
}

}  // namespace

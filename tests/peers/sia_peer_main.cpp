// ventrel-sia-peer [DOSSIER] : les pairs du SIA (SOFIA, eAIP, site des SUP AIP) hors des essais C++,
// pour les essais de bout en bout. Une ligne JSON sur la sortie standard (adresses des trois
// services, faisceau de l'autorité des tests), puis sert jusqu'à SIGTERM, SIGINT ou la mort du
// parent. Le faisceau est écrit dans DOSSIER (par défaut un dossier temporaire, retiré à la fin).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pdf-fixture/pdf_writer.hpp"
#include "peers/peer_process.hpp"
#include "peers/sofia_peer.hpp"
#include "peers/supaip_peer.hpp"
#include "peers/test_certificate_authority.hpp"

namespace {

struct Aerodrome {
    const char* icao;
    const char* name;
};

// Quelques terrains, dont ceux des exposés des fixtures (LFBO, LFPG ; route LFCM → LFNU).
constexpr Aerodrome AERODROMES[] = {
    {"LFBO", "TOULOUSE BLAGNAC"}, {"LFPG", "PARIS CHARLES-DE-GAULLE"}, {"LFML", "MARSEILLE PROVENCE"},
    {"LFCM", "MILLAU LARZAC"},    {"LFNU", "UZÈS"},
};

// Carte de deux pages avec une couche de texte en français.
std::string vac_pdf(const Aerodrome& aerodrome) {
    const std::string code = aerodrome.icao;
    return ventrel_tools::text_pdf({
        {"VAC " + code, aerodrome.name, "Carte d'approche à vue", "Altitude de référence : 500 ft",
         "Données de démonstration — pas pour la navigation"},
        {"VAC " + code + " — page 2", "Consignes particulières", "Intégration par la verticale à 1500 ft QNH",
         "Circuit main gauche, piste 14 ; hélicoptères à l'écart"},
    });
}

// Le texte d'un supplément en pages de PDF : pas plus de lignes qu'une page n'en tient.
std::vector<ventrel_tools::PdfPageLines> text_pages(const std::string& text) {
    constexpr std::size_t LINES_PER_PAGE = 50;
    std::vector<ventrel_tools::PdfPageLines> pages(1);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (pages.back().size() == LINES_PER_PAGE) pages.emplace_back();
        pages.back().push_back(line);
    }
    return pages;
}

}  // namespace

int main(int argc, char** argv) {
    const ventrel_test::PeerProcessSignals signals;

    const auto folder = ventrel_test::PeerFolder::open(argc, argv, "ventrel-sia-peer");
    if (!folder) {
        std::cerr << "[sia-peer] dossier temporaire impossible\n";
        return 1;
    }
    const std::filesystem::path bundle = folder->ca_bundle();

    ventrel_test::SofiaPeer sofia;
    ventrel_test::SofiaPeer::Switches switches;
    switches.charts.emplace();
    for (const auto& aerodrome : AERODROMES) switches.charts->emplace(aerodrome.icao, vac_pdf(aerodrome));
    // Exposé de route dont les NOTAM citent le SUP AIP 208/26, à zones (panneau NOTAM de la route).
    switches.route_bulletin = ventrel_test::peer_fixture("sofia-pib-route-supaip.json");
    sofia.set(std::move(switches));

    ventrel_test::SupAipPeer supaip;
    ventrel_test::SupAipRow row = ventrel_test::supaip_row("123/25");
    row.title_html = "Zone réglementée temporaire <i>ZRT</i> LF-R 123 — exercice militaire";
    supaip.add_row(row);
    ventrel_test::SupAipRow garrigue = ventrel_test::supaip_row("208/26");
    garrigue.title_html = "Création de zones réglementées temporaires pour l’exercice « GARRIGUE 2026 »";
    garrigue.dates_html = ventrel_test::supaip_dates_cell("02/02/2026", "13/02/2026", true, true, false);
    supaip.add_row(garrigue);
    supaip.set_pdf("208-26.pdf", ventrel_test::PeerReply(200, ventrel_tools::text_pdf(text_pages(ventrel_test::peer_fixture("supaip-208-26.txt"))),
                                                         {{"Content-Type", "application/pdf"}}));
    supaip.set_pdf("123-25.pdf", ventrel_test::PeerReply(200, ventrel_tools::text_pdf(ventrel_tools::supaip_demo_pages(123, 25, 2)),
                                                         {{"Content-Type", "application/pdf"}}));

    nlohmann::json ready = {{"sofiaBaseUrl", sofia.base_url()},
                            {"eaipBaseUrl", sofia.eaip_base_url()},
                            {"supaipBaseUrl", supaip.base_url()},
                            {"caBundle", bundle.string()},
                            {"vacBase", sofia.current_cycle_base()}};
    std::cout << ready.dump() << std::endl;

    signals.wait_for_stop();
    return 0;
}

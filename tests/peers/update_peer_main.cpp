// ventrel-update-peer DOSSIER_DU_FLUX : le pair de l'hôte des mises à jour hors des essais C++,
// pour les essais de bout en bout et le banc. Sert le latest.json de tools/update-feed (adresse de
// l'archive complétée par l'origine du pair) et les archives .tar.gz du dossier ; une ligne JSON
// sur la sortie standard (origine, faisceau de l'autorité des tests, clé publique du flux), puis
// sert jusqu'à SIGTERM, SIGINT ou la mort du parent.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "peers/peer_process.hpp"
#include "peers/test_certificate_authority.hpp"
#include "peers/update_peer.hpp"

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
    const ventrel_test::PeerProcessSignals signals;

    namespace fs = std::filesystem;
    if (argc < 2) {
        std::cerr << "usage: ventrel-update-peer DOSSIER_DU_FLUX\n";
        return 2;
    }
    const fs::path folder = argv[1];
    auto feed = nlohmann::json::parse(read_all(folder / "latest.json"), nullptr, false);
    if (!feed.is_object()) {
        std::cerr << "[update-peer] latest.json illisible\n";
        return 1;
    }
    ventrel_test::UpdatePeer peer;
    for (auto& [platform, entry] : feed["platforms"].items()) {
        const std::string name = entry["url"].get<std::string>();
        if (name.find("://") == std::string::npos) entry["url"] = peer.archive_url(name);
    }
    for (const auto& file : fs::directory_iterator(folder)) {
        if (file.path().extension() == ".gz") {
            peer.serve_archive(file.path().filename().string(),
                               ventrel_test::PeerReply(200, read_all(file.path()),
                                                       {{"Content-Type", "application/gzip"}}));
        }
    }
    peer.serve_feed(ventrel_test::PeerReply(200, feed.dump(), {{"Content-Type", "application/json"}}));

    const fs::path bundle = folder / "autorite-des-tests.pem";
    std::ofstream(bundle) << ventrel_test::test_authority().certificate_pem();
    std::string key = read_all(folder / "public-key.txt");
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    std::cout << nlohmann::json({{"updateBaseUrl", peer.base_url()}, {"caBundle", bundle.string()}, {"publicKey", key}})
                     .dump()
              << std::endl;

    signals.wait_for_stop();
    return 0;
}

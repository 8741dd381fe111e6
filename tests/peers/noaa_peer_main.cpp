// ventrel-noaa-peer [DOSSIER] : le pair de l'API de données du NOAA hors des essais C++, pour les
// essais de bout en bout. Une ligne JSON sur la sortie standard (adresse de base, faisceau de
// l'autorité des tests), puis sert jusqu'à SIGTERM, SIGINT ou la mort du parent.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "peers/noaa_peer.hpp"
#include "peers/peer_process.hpp"
#include "peers/test_certificate_authority.hpp"

int main(int argc, char** argv) {
    const ventrel_test::PeerProcessSignals signals;

    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder;
    bool owned = false;
    if (argc > 1) {
        folder = argv[1];
        fs::create_directories(folder, error);
    } else {
        std::string pattern = (fs::temp_directory_path(error) / "ventrel-noaa-peer-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::cerr << "[noaa-peer] dossier temporaire impossible\n";
            return 1;
        }
        folder = pattern;
        owned = true;
    }
    const fs::path bundle = folder / "autorite-des-tests.pem";
    std::ofstream(bundle) << ventrel_test::test_authority().certificate_pem();

    ventrel_test::NoaaPeer peer;
    std::cout << nlohmann::json({{"noaaBaseUrl", peer.base_url()}, {"caBundle", bundle.string()}}).dump() << std::endl;

    signals.wait_for_stop();
    if (owned) fs::remove_all(folder, error);
    return 0;
}

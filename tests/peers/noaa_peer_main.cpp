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

    const auto folder = ventrel_test::PeerFolder::open(argc, argv, "ventrel-noaa-peer");
    if (!folder) {
        std::cerr << "[noaa-peer] dossier temporaire impossible\n";
        return 1;
    }
    const std::filesystem::path bundle = folder->ca_bundle();

    ventrel_test::NoaaPeer peer;
    std::cout << nlohmann::json({{"noaaBaseUrl", peer.base_url()}, {"caBundle", bundle.string()}}).dump() << std::endl;

    signals.wait_for_stop();
    return 0;
}

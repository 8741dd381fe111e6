// Serveur de mesure : le serveur de l'application tel qu'il tourne (sa table des routes, sa tâche
// de serveur sur l'exécution partagée et ses fils, 127.0.0.1:14300), la route des archives de
// cartes posée sur ce dossier de données. Pour tools/bench-loopback.sh ; finit sur SIGINT ou SIGTERM.
//
//   loopback-bench-server DOSSIER_DONNEES

#include <csignal>
#include <iostream>

#include "app/route_table.hpp"
#include "oaci_data/data_file_route.hpp"
#include "oaci_data/data_root.hpp"
#include "app/service_addresses.hpp"
#include "runtime/runtime.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage : loopback-bench-server DOSSIER_DONNEES\n";
        return 2;
    }
    // Bloqués avant le premier fil : seul sigwait les reçoit.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    namespace lib = ventrel_lib;
    if (auto root = lib::oaci_data::init_root(argv[1]); !root) {
        std::cerr << "[bench] " << root.error() << '\n';
        return 1;
    }
    // Le routeur de l'application, tel que le démarrage le construit, sur ce dossier d'archives.
    lib::app_context::DataFolders folders;
    folders.data = argv[1];
    const auto addresses = lib::service_addresses_from_environment();
    auto relays = std::make_shared<const lib::proxies::ProxySettings>(
        lib::proxies::proxy_settings(addresses, lib::general_client(addresses)));
    auto router = std::make_shared<const lib::loopback::Router>(
        lib::local_router(std::move(relays), folders, std::make_shared<lib::pdf_staging::PdfStagingStore>()));
    lib::runtime::spawn([router] { return lib::serve_tile_proxy(router); });
    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}

// ventrel-report-peer --app-data DOSSIER --email ADRESSE : serveur de comptes des essais de bout en
// bout (HTTP sur la boucle locale) avec un pilote déjà inscrit et connecté dans le dossier de
// données de l'application (ligne du compte dans ventrel.sqlite, jetons dans le trousseau du bus
// de session de l'environnement). Une ligne JSON {"convexUrl"}, puis service jusqu'à SIGTERM.
// Les rapports reçus se relisent à {convexUrl}/issues/{n} et /issues/{n}/screenshot.png.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "account/secret_service_store.hpp"
#include "account_server.hpp"
#include "persistence/app_db.hpp"
#include "support/account_session.hpp"
#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::string app_data;
    std::string email = "pilote@example.org";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--app-data") app_data = argv[i + 1];
        else if (arg == "--email") email = argv[i + 1];
    }
    if (app_data.empty()) {
        std::cerr << "usage : ventrel-report-peer --app-data DOSSIER [--email ADRESSE]\n";
        return 2;
    }
    try {
        ventrel_test::TempDir folder;
        ventrel_account_server::AccountServer server(ventrel_account_server::ServerOptions{
            .database = folder.path() / "comptes.sqlite", .codes_file = folder.path() / "codes.jsonl", .quiet = true});
        ::setenv("VENTREL_CONVEX_URL", server.base_url().c_str(), 1);
        auto db = ventrel_lib::persistence::AppDb::open_in(app_data);
        if (!db) throw std::runtime_error(db.error());
        ventrel_lib::account::AccountStore store{*db, std::make_shared<ventrel_lib::account::SecretServiceStore>()};
        auto signed_in = ventrel_test::sign_up_through(server, store, email);
        if (!signed_in) throw std::runtime_error(signed_in.error().message);
        std::cout << nlohmann::json{{"convexUrl", server.base_url()}}.dump() << std::endl;
        int received = 0;
        sigwait(&stop_signals, &received);
    } catch (const std::exception& failure) {
        std::cerr << "[pair des rapports] " << failure.what() << std::endl;
        return 1;
    }
    return 0;
}

// ventrel-account-server [--data DOSSIER] [--port N] [--tls] [--token-ttl SECONDES] :
// le serveur de comptes du projet, sur la boucle locale. Une ligne JSON sur la sortie standard
// (adresse à mettre dans VENTREL_CONVEX_URL, faisceau de l'autorité en TLS, fichier des codes),
// puis les codes envoyés, jusqu'à SIGTERM ou SIGINT.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "account_server.hpp"
#include "peers/test_certificate_authority.hpp"

namespace {

// Exit status 2 marks a bad command line, while a server that cannot start exits with 1.
int usage() {
    std::cerr << "usage : ventrel-account-server [--data DOSSIER] [--port N] [--tls] [--token-ttl SECONDES]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Blocked before the server exists, because threads created afterwards inherit this mask.
    // Otherwise a SIGTERM could end the process by default action instead of waiting for sigwait.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    namespace fs = std::filesystem;
    fs::path folder = "account-server-data";
    ventrel_account_server::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value matches none of the branches that need one and
        // falls through to usage().
        const bool has_value = i + 1 < argc;
        try {
            if (arg == "--data" && has_value) {
                folder = argv[++i];
            } else if (arg == "--port" && has_value) {
                options.port = static_cast<std::uint16_t>(std::stoul(argv[++i]));
            } else if (arg == "--tls") {
                options.tls = true;
            } else if (arg == "--token-ttl" && has_value) {
                options.access_token_ttl_s = std::stoll(argv[++i]);
            } else {
                return usage();
            }
        } catch (const std::exception&) {
            return usage();
        }
    }
    std::error_code error;
    fs::create_directories(folder, error);
    // Access is cut down to the owner, since the folder holds the accounts database and the codes
    // in clear.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    options.database = folder / "accounts.sqlite";
    options.codes_file = folder / "codes.jsonl";

    try {
        ventrel_account_server::AccountServer server(options);
        nlohmann::json line = {{"convexUrl", server.base_url()}, {"codesFile", fs::absolute(options.codes_file).string()}};
        if (options.tls) {
            const fs::path bundle = folder / "autorite-des-tests.pem";
            // The temporary stream is flushed and closed at the end of this statement, so the
            // bundle is written before its path is announced.
            std::ofstream(bundle) << ventrel_test::test_authority().certificate_pem();
            line["caBundle"] = fs::absolute(bundle).string();
        }
        // std::endl flushes, so a parent process reading through a pipe gets the address while
        // this one stays blocked below.
        std::cout << line.dump() << std::endl;
        int received = 0;
        // The main thread sleeps here until a stop signal arrives; leaving the try block then
        // destroys the server before the process returns 0.
        sigwait(&stop_signals, &received);
    } catch (const std::exception& failure) {
        std::cerr << "[comptes] " << failure.what() << std::endl;
        return 1;
    }
    return 0;
}

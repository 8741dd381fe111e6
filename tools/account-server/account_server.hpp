#pragma once

// Serveur de comptes du projet : il parle l'API HTTP de fonctions d'un déploiement Convex
// (« POST /api/{query|mutation|action} » avec {"path","args","format":"json"}) et sert les clés de
// signature à « /.well-known/jwks.json ». Comptes, sessions et documents synchronisés vivent dans
// un fichier SQLite : deux installations d'une même machine se connectent et se synchronisent à
// travers lui. Les codes envoyés par e-mail (8 chiffres, valables une heure) vont au journal et
// à un fichier.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "peers/upstream_peer.hpp"

namespace ventrel_account_server {

struct ServerOptions {
    std::filesystem::path database;    // fichier SQLite, créé s'il manque
    std::filesystem::path codes_file;  // une ligne JSON par code envoyé
    bool tls = false;                  // certificat de l'autorité des tests, sinon HTTP en clair
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0 : un port libre
    std::int64_t access_token_ttl_s = 3600;
    bool quiet = false;  // pas de ligne de journal par code (essais)
    bool keep_requests = false;
};

// Relais des rapports de problème, sur le site.
inline constexpr const char* ISSUE_REPORT_ROUTE = "/issues/report";

// Réponse imposée au relais (après vérification du jeton), à la place du rapport gardé.
struct RelayScript {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
};

inline constexpr std::int64_t CODE_VALIDITY_MS = 3'600'000;
inline constexpr int MAX_FAILED_ATTEMPTS = 10;
inline constexpr std::int64_t FAILED_ATTEMPTS_WINDOW_MS = 900'000;
inline constexpr std::size_t MIN_PASSWORD_CHARS = 8;
inline constexpr int PASSWORD_HASH_ITERATIONS = 100'000;
inline constexpr std::int64_t MAX_PULL_LIMIT = 1000;

class AccountServer {
public:
    explicit AccountServer(ServerOptions options);
    ~AccountServer();
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    // Adresse du déploiement ; elle est aussi celle du site (l'émetteur des jetons).
    std::string base_url() const;

    // Ce que les essais observent ou règlent.
    std::size_t refresh_requests() const { return refresh_requests_.load(); }
    // Appels d'une fonction (« users:me ») ou lectures d'une route (« /.well-known/jwks.json »).
    std::size_t calls_to(const std::string& path) const;
    // Octets des corps de requête reçus pour cette fonction.
    std::size_t body_bytes_to(const std::string& path) const;
    // Nouvelle clé active (nouveau kid) ; les anciennes restent dans le JWKS.
    void rotate_signing_key();
    // Jeton signé par la clé active avec cet en-tête et ce contenu, tels quels.
    std::string sign_jwt(const nlohmann::json& header, const nlohmann::json& payload) const;
    std::string active_kid() const;
    std::string active_public_pem() const;
    // Le JWKS tel que le site le sert.
    std::string jwks_json() const;
    void set_access_token_ttl_s(std::int64_t seconds);
    // Les appels de cette fonction voient la connexion coupée, comme un réseau perdu.
    void drop_calls_to(const std::string& path);
    // Réponse du relais imposée ; rien : le relais garde les rapports et répond leur adresse.
    void script_issue_reports(std::optional<RelayScript> script);
    // Le rapport gardé sous ce numéro (sans sa capture), et les octets PNG de sa capture.
    std::optional<nlohmann::json> issue_report(std::int64_t id) const;
    std::optional<std::string> issue_screenshot(std::int64_t id) const;
    // Le prochain appel de cette fonction s'exécute, puis sa réponse est remplacée par celle-ci
    // (erreur 500, connexion coupée, silence) : le client ne sait pas ce qui a été accepté.
    void fault_after_next_call(const std::string& path, ventrel_test::PeerReply reply);
    // Le prochain appel de cette fonction s'exécute et sa vraie réponse part après ce silence.
    void delay_next_call(const std::string& path, std::chrono::milliseconds silence);
    // Le dernier code envoyé à cette adresse, s'il en est un.
    std::optional<std::string> last_code_for(const std::string& email) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<std::size_t> refresh_requests_{0};
};

}  // namespace ventrel_account_server

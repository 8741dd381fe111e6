#pragma once

// Client HTTP des tests du serveur de la boucle locale : la requête est écrite telle quelle
// (un Host absent, vide ou étrange reste possible), la réponse lue par Beast, le tout borné
// dans le temps.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ventrel_test {

using TestHeaders = std::vector<std::pair<std::string, std::string>>;

// Par défaut l'hôte de l'application ; les en-têtes sont à remplacer entièrement pour tester la garde.
inline TestHeaders application_host() { return {{"Host", "127.0.0.1:14300"}}; }

struct TestRequest {
    TestRequest(std::string request_method, std::string request_target,
                TestHeaders request_headers = application_host(), std::string request_body = {})
        : method(std::move(request_method)),
          target(std::move(request_target)),
          headers(std::move(request_headers)),
          body(std::move(request_body)) {}

    std::string method;
    std::string target;
    TestHeaders headers;
    // Content-Length est ajouté, sauf si les en-têtes disent déjà la longueur ou le découpage.
    std::string body;
};

struct TestReply {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // dans l'ordre reçu, noms en minuscules
    std::string body;
    bool connection_kept = false;

    // La première valeur de cet en-tête, vide s'il manque.
    std::string header(const std::string& lower_name) const;
    bool has_header(const std::string& lower_name) const;
};

inline constexpr std::chrono::seconds REPLY_LIMIT{60};

// Une connexion par appel ; un échec de transport fait échouer le test en cours.
TestReply send_request(std::uint16_t port, const TestRequest& request);

// Plusieurs requêtes à la suite sur une seule connexion (keep-alive) ; s'arrête à la première
// réponse qui ferme la connexion.
std::vector<TestReply> send_on_one_connection(std::uint16_t port, const std::vector<TestRequest>& requests);

}  // namespace ventrel_test

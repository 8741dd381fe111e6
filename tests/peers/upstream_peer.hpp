#pragma once

// Pair de boucle locale qui tient lieu de service extérieur : il note chaque requête et répond
// selon le script du test (statut, en-têtes, corps, retard, envoi en morceaux espacés). En HTTPS
// avec un certificat de l'autorité des tests. Tout s'arrête avec l'objet.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peers/test_certificate_authority.hpp"

namespace ventrel_test {

struct PeerRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // noms en minuscules
    std::vector<std::pair<std::string, std::string>> header_list;  // dans l'ordre reçu, noms en minuscules
    std::string body;
    std::chrono::steady_clock::time_point received_at;

    std::string header(const std::string& lower_name) const {
        const auto found = headers.find(lower_name);
        return found == headers.end() ? std::string() : found->second;
    }
};

struct PeerReply {
    PeerReply(unsigned reply_status = 200, std::string reply_body = {},
              std::vector<std::pair<std::string, std::string>> reply_headers = {})
        : status(reply_status), headers(std::move(reply_headers)), body(std::move(reply_body)) {}

    // Silence avant la réponse ; un client qui part pendant ce temps compte comme abandon.
    PeerReply& after(std::chrono::milliseconds silence) {
        delay = silence;
        return *this;
    }
    // Corps coupé en `count` morceaux séparés de `interval`.
    PeerReply& in_pieces(std::size_t count, std::chrono::milliseconds interval) {
        pieces = count;
        piece_interval = interval;
        return *this;
    }

    // Content-Length annonce tout le corps, mais la connexion est fermée après `bytes` octets.
    PeerReply& cut_after(std::size_t bytes) {
        cut_at = bytes;
        return *this;
    }

    // Sans Content-Length : le corps finit à la fermeture de la connexion.
    PeerReply& without_length() {
        close_delimited = true;
        return *this;
    }

    unsigned status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    std::size_t pieces = 1;
    std::chrono::milliseconds piece_interval{0};
    std::optional<std::size_t> cut_at;
    bool close_delimited = false;
};

inline constexpr const char* DEFAULT_PEER_ADDRESS = "127.0.0.1";

class UpstreamPeer {
public:
    using Script = std::function<PeerReply(const PeerRequest&)>;

    // `address` : adresse d'écoute (une autre de 127.0.0.0/8 fait un hôte distinct) ; `port` 0 :
    // un port libre. Sans `keep_requests`, rien n'est noté (serveur qui tourne longtemps).
    explicit UpstreamPeer(Script script, std::optional<TestCertificate> tls = std::nullopt,
                          std::string address = DEFAULT_PEER_ADDRESS, std::uint16_t port = 0,
                          bool keep_requests = true);
    ~UpstreamPeer();
    UpstreamPeer(const UpstreamPeer&) = delete;
    UpstreamPeer& operator=(const UpstreamPeer&) = delete;

    // « http://127.0.0.1:port », ou « https://localhost:port » pour un pair TLS ; l'adresse
    // d'écoute elle-même si elle n'est pas celle par défaut.
    std::string base_url() const;
    std::uint16_t port() const { return port_; }

    std::vector<PeerRequest> requests() const;
    std::size_t abandoned() const;

    // Attendent (au plus `limit`) que `count` requêtes soient arrivées, ou abandonnées.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;
    bool wait_for_abandoned(std::size_t count, std::chrono::milliseconds limit) const;

    struct State;

private:
    std::unique_ptr<State> state_;
    std::uint16_t port_ = 0;
    bool tls_ = false;
    std::string address_;
};

// Une réponse fixe, quelle que soit la requête.
UpstreamPeer::Script always(PeerReply reply);

// Pair TLS d'un hôte étranger, « https://127.0.0.9:port » (ni localhost ni 127.0.0.1), qui répond
// 200 à tout.
std::unique_ptr<UpstreamPeer> foreign_peer();

}  // namespace ventrel_test

#pragma once

// Requête sortante, réponse reçue et échec de transport du client HTTP général.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ventrel_lib::http {

// Levé par l'appelant pour abandonner une requête en cours : sa connexion est fermée.
using AbandonFlag = std::shared_ptr<std::atomic<bool>>;

struct HttpRequest {
    enum class Method { Get, Post };
    Method method = Method::Get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // Remplace l'agent utilisateur du client pour cette requête seulement.
    std::optional<std::string> user_agent;
    std::string body;
    // Limite de la requête entière, en plus des délais du client.
    std::optional<std::chrono::milliseconds> total_timeout;
    // Hors 2xx, le corps n'est lu que si l'appelant le demande.
    bool read_body_outside_2xx = false;
    AbandonFlag abandon;
};

struct HttpResponse {
    unsigned status = 0;
    std::string content_type;
    std::string body;

    bool is_success() const { return status >= 200 && status <= 299; }
};

enum class TransportFailure { Connect, Timeout, Tls, Read, Abandoned, Other };

struct HttpError {
    TransportFailure kind = TransportFailure::Other;
    // Nomme l'adresse sans sa requête : une clé de service n'y figure jamais.
    std::string description;

    HttpError(TransportFailure failure, std::string text) : kind(failure), description(std::move(text)) {}
    // Faute interne de l'exécution (tâche de fond perdue).
    explicit HttpError(std::string text) : description(std::move(text)) {}
};

}  // namespace ventrel_lib::http

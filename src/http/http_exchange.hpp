#pragma once

// Requête sortante, réponse reçue et échec de transport du client HTTP général.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ventrel_lib::http {

// Levé par l'appelant pour abandonner une requête en cours : sa connexion est fermée.
using AbandonFlag = std::shared_ptr<std::atomic<bool>>;

// En-têtes de la réponse finale, dans l'ordre reçu ; noms en minuscules.
using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

// Valeur du premier en-tête de ce nom (en minuscules), ou nullopt.
std::optional<std::string> header_value(const ResponseHeaders& headers, std::string_view lower_name);

// Reçoit un corps 2xx morceau par morceau, sur le fil de la boucle des transferts, au lieu de le
// garder en mémoire. `begin` est appelée une seule fois, avant le premier morceau (ou à la fin
// pour un corps vide) ; un false de l'une ou l'autre abandonne le transfert.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual bool begin(unsigned status, const ResponseHeaders& headers) = 0;
    virtual bool write(std::string_view bytes) = 0;
};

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
    // Remplace, pour cette requête seulement, le silence admis du client (réponse lente à venir).
    std::optional<std::chrono::milliseconds> stall_timeout;
    // Hors 2xx, le corps n'est lu que si l'appelant le demande.
    bool read_body_outside_2xx = false;
    AbandonFlag abandon;
    // Corps gardé en mémoire : au-delà, la réponse échoue (« réponse trop volumineuse »).
    std::optional<std::size_t> max_body_bytes;
    // Corps 2xx remis à ce puits au lieu de `HttpResponse::body`.
    std::shared_ptr<BodySink> body_sink;
    // Juge l'adresse absolue de chaque redirection avant qu'elle soit suivie ; un refus termine la
    // requête (« {redirect_refusal} : {hôte} »). Aucun : toute redirection permise est suivie.
    std::function<bool(std::string_view url)> redirect_allowed;
    std::string redirect_refusal = "redirection refusée";
};

struct HttpResponse {
    unsigned status = 0;
    std::string content_type;
    std::string body;
    ResponseHeaders headers;

    bool is_success() const { return status >= 200 && status <= 299; }
};

enum class TransportFailure { Connect, Timeout, Tls, Read, Abandoned, Other };

struct HttpError {
    TransportFailure kind = TransportFailure::Other;
    // Nomme l'adresse sans sa requête : une clé de service n'y figure jamais.
    std::string description;
    // Le corps a dépassé `max_body_bytes` : le transfert a été arrêté en cours de lecture.
    bool body_too_large = false;

    HttpError(TransportFailure failure, std::string text) : kind(failure), description(std::move(text)) {}
    // Faute interne de l'exécution (tâche de fond perdue).
    explicit HttpError(std::string text) : description(std::move(text)) {}
};

}  // namespace ventrel_lib::http

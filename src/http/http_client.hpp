#pragma once

// Client HTTP général (libcurl) : un seul pour le processus, construit au premier usage. Ses
// requêtes partagent connexions, sessions TLS et résolutions de noms, et passent toutes par sa
// boucle des transferts : aucune ne tient un fil du groupe bloquant.

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "common/result.hpp"
#include "http/curl_handles.hpp"
#include "http/http_constants.hpp"
#include "http/http_exchange.hpp"
#include "http/transfer_loop.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::http {

struct HttpClientSettings {
    std::string user_agent{GENERAL_USER_AGENT};
    std::chrono::milliseconds connect_timeout = CONNECT_TIMEOUT;
    std::chrono::milliseconds read_stall_timeout = READ_STALL_TIMEOUT;
    std::optional<std::string> ca_bundle;
};

class HttpClient {
public:
    static Result<std::unique_ptr<HttpClient>> build(HttpClientSettings settings);

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Le transfert tourne sur la boucle des transferts ; la coroutine reprend sur son exécuteur.
    // Pas de limite du nombre de transferts simultanés : chaque appelant borne les siens.
    runtime::Task<Result<HttpResponse, HttpError>> send(HttpRequest request) const;

    // Annule les transferts en cours (« requête abandonnée ») et refuse les suivants ; le
    // destructeur le fait aussi.
    void stop_transfers() const;

private:
    HttpClient(HttpClientSettings settings, ShareHandle share);
    static void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock_shared(CURL*, curl_lock_data data, void* self);

    HttpClientSettings settings_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
    ShareHandle share_;
    // Détruite avant le partage : ses poignées easy s'en détachent d'abord.
    std::unique_ptr<TransferLoop> loop_;
};

// Réglages du client général : ceux du module, plus le faisceau d'autorités de l'environnement.
HttpClientSettings general_client_settings();

// Construit le client général ; un échec est une faute de programmation (panique).
std::unique_ptr<HttpClient> build_http_client();

// Client de processus : jamais détruit (des tâches détachées peuvent encore s'en servir pendant la
// fin du processus), ses transferts arrêtés à la sortie, avant le nettoyage d'OpenSSL.
std::shared_ptr<const HttpClient> keep_until_exit(std::unique_ptr<HttpClient> client);

// Le client général, construit une seule fois même sous des premiers accès simultanés.
const HttpClient& http_client();

}  // namespace ventrel_lib::http

#pragma once

// Client HTTP général (libcurl) : un seul pour le processus, construit au premier usage. Ses
// requêtes partagent connexions, sessions TLS et résolutions de noms.

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "common/result.hpp"
#include "http/curl_handles.hpp"
#include "http/http_constants.hpp"
#include "http/http_exchange.hpp"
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

    // Le transfert tourne sur le groupe bloquant ; la coroutine reprend sur son exécuteur.
    runtime::Task<Result<HttpResponse, HttpError>> send(HttpRequest request) const;

    Result<HttpResponse, HttpError> send_blocking(const HttpRequest& request) const;

private:
    HttpClient(HttpClientSettings settings, ShareHandle share);
    static void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock_shared(CURL*, curl_lock_data data, void* self);

    HttpClientSettings settings_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
    ShareHandle share_;
};

// Réglages du client général : ceux du module, plus le faisceau d'autorités de l'environnement.
HttpClientSettings general_client_settings();

// Construit le client général ; un échec est une faute de programmation (panique).
std::unique_ptr<HttpClient> build_http_client();

// Le client général, construit une seule fois même sous des premiers accès simultanés.
const HttpClient& http_client();

}  // namespace ventrel_lib::http

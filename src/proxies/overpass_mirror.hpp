#pragma once

// Une tentative auprès d'une instance Overpass.

#include <chrono>
#include <string>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::proxies {

struct OverpassFailure {
    unsigned status;      // 502 pour un échec de transport ou de lecture, sinon celui de l'instance
    std::string message;  // la description de l'erreur, ou le corps rendu par l'instance
};

// Le corps texte du vainqueur, ou l'échec de la tentative.
using OverpassOutcome = Result<std::string, OverpassFailure>;

// POST du texte de la page (« data=… ») en formulaire, avec l'agent utilisateur de l'application.
// Une réponse 2xx qui n'est pas le JSON d'Overpass (un objet avec « elements ») est un échec :
// une page d'erreur ne gagne pas la course.
runtime::Task<OverpassOutcome> query_overpass_mirror(const http::HttpClient& client, std::string query,
                                                     std::string mirror_url, std::chrono::milliseconds timeout,
                                                     http::AbandonFlag abandon);

}  // namespace ventrel_lib::proxies

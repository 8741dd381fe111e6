#pragma once

// Plage d'octets demandée par l'en-tête Range d'une lecture d'archive : une seule plage, sur la
// longueur du fichier au moment de la requête.

#include <cstdint>

#include "common/result.hpp"
#include "loopback/http_message.hpp"

namespace ventrel_lib::oaci_data {

struct RequestedRange {
    std::uint64_t first;
    std::uint64_t last;  // compris ; 0 pour un fichier vide
    loopback::HttpStatus status;  // 200 sans Range, 206 sinon
};

// L'échec est la réponse 416 « range invalide », prête à partir.
Result<RequestedRange, loopback::Response> requested_range(const loopback::RequestHeader& headers,
                                                           std::uint64_t file_length);

}  // namespace ventrel_lib::oaci_data

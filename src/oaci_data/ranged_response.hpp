#pragma once

// Réponse réussie d'une lecture d'archive, entière (200) ou par plage (206).

#include <cstdint>
#include <string_view>

#include "loopback/http_message.hpp"

namespace ventrel_lib::oaci_data {

// En-têtes dans cet ordre : Access-Control-Allow-Origin, Accept-Ranges, Content-Type,
// Content-Length, puis Content-Range pour un 206 seulement.
loopback::Response ranged_response(loopback::ReplyBody::value_type body, std::uint64_t content_length,
                                   std::string_view content_type, std::uint64_t first, std::uint64_t last,
                                   std::uint64_t file_length, loopback::HttpStatus status);

}  // namespace ventrel_lib::oaci_data

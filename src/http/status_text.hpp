#pragma once

#include <string>

namespace ventrel_lib::http {

// « HTTP 404 Not Found » : le code et sa phrase normalisée, le code seul s'il n'en a pas.
std::string http_status_text(unsigned status);

}  // namespace ventrel_lib::http

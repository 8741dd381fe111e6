#pragma once

// Base64url sans remplissage (RFC 4648 §5), celui des jetons web signés et des clés JWK.

#include <optional>
#include <string>
#include <string_view>

namespace ventrel_lib {

std::string base64url_encode(std::string_view bytes);

// Les octets, ou rien pour un caractère hors alphabet ou une longueur impossible ; un « = » de
// remplissage final est toléré.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace ventrel_lib

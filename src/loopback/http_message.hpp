#pragma once

// Types HTTP du serveur de la boucle locale (Boost.Beast).

// Asio avant Beast : voir runtime/asio.hpp.
#include "runtime/asio.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "loopback/reply_body.hpp"

namespace ventrel_lib::loopback {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

using RequestHeader = bhttp::request_header<>;
// Texte en mémoire ou part de fichier (reply_body.hpp).
using Response = bhttp::response<ReplyBody>;
using Method = bhttp::verb;
using HttpStatus = bhttp::status;

}  // namespace ventrel_lib::loopback

#pragma once

// Une connexion de la boucle locale : requêtes lues et servies l'une après l'autre (keep-alive).

#include <memory>

#include "loopback/router.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::loopback {

runtime::Task<void> serve_connection(runtime::asio::ip::tcp::socket socket, std::shared_ptr<const Router> router);

}  // namespace ventrel_lib::loopback

#pragma once

// Ouverture de l'écoute : l'adresse texte résolue, puis un essai par adresse obtenue. L'écoute et
// les connexions acceptées sont fermées à l'exécution d'un autre programme.

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::loopback {

// L'erreur du dernier essai quand aucun n'a réussi, « could not resolve to any address » quand
// la résolution ne donne rien.
Result<runtime::asio::ip::tcp::acceptor> open_listener(runtime::asio::any_io_executor executor,
                                                       std::string_view address_text);

// Une connexion acceptée, fermée à l'exécution elle aussi ; `error` dit l'échec (la fermeture de
// l'écoute donne operation_aborted).
runtime::Task<runtime::asio::ip::tcp::socket> accept_close_on_exec(runtime::asio::ip::tcp::acceptor& acceptor,
                                                                    boost::system::error_code& error);

// « http://127.0.0.1:14300 » : le schéma et l'adresse réellement écoutée.
std::string base_url(const runtime::asio::ip::tcp::acceptor& acceptor);

}  // namespace ventrel_lib::loopback

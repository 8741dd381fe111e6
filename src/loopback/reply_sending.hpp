#pragma once

// Écriture d'une réponse sur la connexion. Un corps texte passe par le sérialiseur de Beast ;
// une part de fichier part par sendfile, du cache de pages du noyau à la connexion, sans copie
// dans le processus, l'en-tête devant elle dans le même segment.

#include <boost/system/error_code.hpp>

#include "loopback/http_message.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::loopback {

// La connexion est non bloquante. Un fichier raccourci depuis la lecture de sa taille : ce qui
// reste part, puis `error` dit l'échec (la réponse annoncée ne peut pas être complétée).
runtime::Task<void> send_reply(runtime::asio::ip::tcp::socket& socket, Response& response,
                               boost::system::error_code& error);

}  // namespace ventrel_lib::loopback

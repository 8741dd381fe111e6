#pragma once

// Message du script du pont de la page : {token, cmd, args, bytes}, lu une fois, les arguments
// déplacés dans l'appel (un profil de route de 10 Ko n'est pas recopié en chemin).

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_call.hpp"
#include "common/result.hpp"

namespace ventrel_lib::commands {

struct BridgeMessage {
    std::string token;
    std::string command;
    CallArguments args;
};

// Texte illisible : la faute du lecteur JSON. Lisible mais pas de la forme du script du pont
// (pas un objet, jeton ou commande absents ou d'un autre type, `bytes` non booléen) : rien.
Result<std::optional<BridgeMessage>> read_bridge_message(std::string_view text);

}  // namespace ventrel_lib::commands

#pragma once

// Message du script du pont de la page : {token, cmd, args, bytes}, lu une fois, les arguments
// déplacés dans l'appel (un profil de route de 10 Ko n'est pas recopié en chemin).

#include <string>
#include <string_view>

#include "commands/command_call.hpp"
#include "common/result.hpp"

namespace ventrel_lib::commands {

struct BridgeMessage {
    std::string token;
    std::string command;
    // Avec les membres répétés des arguments, relevés à la lecture du message : le lecteur des
    // arguments les refuse là où il est strict. Un membre « value » des arguments que le texte
    // permet d'écrire sans arbre arrive en texte compact (`compact_value`).
    CallArguments args;
};

// Fautes : « message du pont illisible: {faute du lecteur JSON} », ou « message du pont mal
// formé: … » pour un texte lisible qui n'a pas la forme du script du pont (pas un objet, jeton
// d'un autre type, commande absente ou d'un autre type, `bytes` non booléen, membre du message
// répété). Un jeton absent se lit vide : le pont refuse l'appelant.
Result<BridgeMessage> read_bridge_message(std::string_view text);

}  // namespace ventrel_lib::commands

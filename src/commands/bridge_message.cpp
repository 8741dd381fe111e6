#include "commands/bridge_message.hpp"

#include "common/json_text.hpp"

namespace ventrel_lib::commands {

namespace {

constexpr std::string_view ARGS_POINTER = "/args";

Failure<std::string> malformed(std::string_view fault) { return fail("message du pont mal formé: " + std::string(fault)); }

}  // namespace

Result<BridgeMessage> read_bridge_message(std::string_view text) {
    auto parsed = parse_json_document(text);
    if (!parsed) return fail("message du pont illisible: " + parsed.error());
    nlohmann::json& message = parsed->value;
    if (!message.is_object()) return malformed("pas un objet");
    BridgeMessage read;
    for (const std::string& pointer : parsed->repeated_members) {
        // Un membre du message lui-même donné deux fois : lequel croire ? Aucun.
        if (pointer.find('/', 1) == std::string::npos) return malformed("membre « " + pointer.substr(1) + " » répété");
        if (pointer.starts_with(ARGS_POINTER) && pointer[ARGS_POINTER.size()] == '/') {
            read.args.repeated_members.insert(pointer.substr(ARGS_POINTER.size()));
        }
    }
    // Sans jeton, le message est de la forme voulue mais d'un appelant inconnu (un cadre d'une
    // autre origine, par exemple) : au pont de le refuser comme tel, jeton vide.
    const auto token = message.find("token");
    if (token != message.end() && !token->is_string()) return malformed("jeton pas un texte");
    const auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) return malformed("commande absente ou pas un texte");
    bool bytes = false;
    if (const auto flag = message.find("bytes"); flag != message.end()) {
        if (!flag->is_boolean()) return malformed("« bytes » pas un booléen");
        bytes = flag->get<bool>();
    }
    if (token != message.end()) read.token = std::move(token->get_ref<std::string&>());
    read.command = std::move(command->get_ref<std::string&>());
    read.args.kind = bytes ? CallArguments::Kind::Bytes : CallArguments::Kind::Json;
    if (const auto args = message.find("args"); args != message.end()) read.args.object = std::move(*args);
    return read;
}

}  // namespace ventrel_lib::commands

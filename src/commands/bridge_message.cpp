#include "commands/bridge_message.hpp"

#include "common/compact_json.hpp"
#include "common/json_text.hpp"

namespace ventrel_lib::commands {

namespace {

constexpr std::string_view ARGS_POINTER = "/args";

constexpr std::string_view VALUE_KEY = "\"value\"";

Failure<std::string> malformed(std::string_view fault) { return fail("message du pont mal formé: " + std::string(fault)); }

Result<BridgeMessage> read_tree(std::string_view text) {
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

}  // namespace

Result<BridgeMessage> read_bridge_message(std::string_view text) {
    // Un gros « value » (profil de route de 10 Ko…) ne devient pas un arbre : son texte compact est
    // écrit d'une passe, et le reste du message, lu comme toujours, y voit un null.
    std::optional<CompactMember> compact;
    if (text.find(VALUE_KEY) != std::string_view::npos) compact = compact_json_member(text, "args", COMPACT_VALUE_MEMBER);
    if (!compact) return read_tree(text);
    std::string rest;
    rest.reserve(text.size() - (compact->end - compact->begin) + 4);
    rest.append(text.substr(0, compact->begin)).append("null").append(text.substr(compact->end));
    auto read = read_tree(rest);
    if (!read) return read;
    read->args.object.erase(COMPACT_VALUE_MEMBER);
    read->args.compact_value = std::move(compact->compact);
    return read;
}

}  // namespace ventrel_lib::commands

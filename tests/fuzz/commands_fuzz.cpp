// Appels de commande de la page : message du pont, texte des arguments, puis lecture des
// arguments par le descripteur de chaque commande de la vraie table.

#include <cstdint>
#include <set>
#include <string>

#include "app/command_table.hpp"
#include "commands/argument_reader.hpp"
#include "commands/bridge_message.hpp"
#include "common/json_text.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace ventrel_lib;
using ventrel_fuzz::require;
using ventrel_fuzz::require_utf8;

[[noreturn]] void broken_with(std::string_view command, const std::string& pointer) {
    ventrel_fuzz::broken("membre répété accepté", std::string(command) + " " + pointer);
}

// `repeated` : les membres répétés du texte, vus depuis l'objet des arguments, que l'appel les
// porte ou non.
void check_arguments(const commands::CallArguments& parsed, const std::set<std::string>& repeated) {
    for (const auto& descriptor : command_table()) {
        commands::CallArguments call = parsed;
        auto args = commands::read_arguments(descriptor.name, descriptor.args, call);
        if (!args) {
            require(args.error().starts_with("invalid args `"), "refus d'arguments sans sa forme", args.error());
            require_utf8(args.error(), "refus d'arguments hors UTF-8");
            continue;
        }
        // Un membre répété d'une portée ou d'un enregistrement n'est jamais lu en silence.
        for (const auto& spec : descriptor.args) {
            if (spec.type != commands::ArgType::OptionalScope && spec.type != commands::ArgType::Record) continue;
            const std::string prefix = "/" + std::string(spec.key) + "/";
            for (const auto& pointer : repeated) {
                const bool direct = pointer.starts_with(prefix) && pointer.find('/', prefix.size()) == std::string::npos;
                const std::string member = direct ? pointer.substr(prefix.size()) : std::string();
                if (direct && (spec.type == commands::ArgType::Record || member == "data" || member == "map")) {
                    broken_with(descriptor.name, pointer);
                }
            }
        }
    }
}

// Membres répétés sous « /args » d'un message du pont, relus par le lecteur strict.
std::set<std::string> repeated_under_args(std::string_view text) {
    std::set<std::string> repeated;
    auto document = parse_json_document(text);
    if (!document) return repeated;
    for (const auto& pointer : document->repeated_members) {
        if (pointer.starts_with("/args/")) repeated.insert(pointer.substr(5));
    }
    return repeated;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ventrel_fuzz::as_text(data, size);
    if (auto message = commands::read_bridge_message(text); !message) {
        require_utf8(message.error(), "refus du message du pont hors UTF-8");
    } else {
        check_arguments(message->args, repeated_under_args(text));
    }
    if (auto call = commands::parse_call_arguments(text)) {
        check_arguments(*call, call->repeated_members);
    } else {
        require_utf8(call.error(), "refus du texte des arguments hors UTF-8");
    }
    return 0;
}

// Appels de commande de la page : message du pont, texte des arguments, puis lecture des
// arguments par le descripteur de chaque commande de la vraie table.

#include <cstdint>
#include <string>

#include "app/command_table.hpp"
#include "commands/argument_reader.hpp"
#include "commands/bridge_message.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace ventrel_lib;
using ventrel_fuzz::require;
using ventrel_fuzz::require_utf8;

void check_arguments(const commands::CallArguments& parsed) {
    for (const auto& descriptor : command_table()) {
        commands::CallArguments call = parsed;
        auto args = commands::read_arguments(descriptor.name, descriptor.args, call);
        if (!args) {
            require(args.error().starts_with("invalid args `"), "refus d'arguments sans sa forme", args.error());
            require_utf8(args.error(), "refus d'arguments hors UTF-8");
            continue;
        }
        // Une clé de la table donnée deux fois n'est jamais lue en silence.
        for (const auto& spec : descriptor.args) {
            require(!parsed.repeated_members.contains("/" + std::string(spec.key)), "argument répété accepté",
                    spec.key);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ventrel_fuzz::as_text(data, size);
    if (auto message = commands::read_bridge_message(text); !message) {
        require_utf8(message.error(), "refus du message du pont hors UTF-8");
    } else if (*message) {
        check_arguments((*message)->args);
    }
    if (auto call = commands::parse_call_arguments(text)) {
        check_arguments(*call);
    } else {
        require_utf8(call.error(), "refus du texte des arguments hors UTF-8");
    }
    return 0;
}

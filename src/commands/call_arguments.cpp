/*
 * Turns the JSON text of a call's arguments into a CallArguments of the default Json kind, keeping
 * the repeated members for the strict readers.
 */
#include "common/json_text.hpp"
#include "commands/command_call.hpp"

namespace ventrel_lib::commands {

Result<CallArguments> parse_call_arguments(std::string_view text) {
    auto document = parse_json_document(text);
    if (!document) return fail("arguments JSON illisibles: " + document.error());
    CallArguments args;
    args.object = std::move(document->value);
    args.repeated_members = std::move(document->repeated_members);
    return args;
}

}  // namespace ventrel_lib::commands

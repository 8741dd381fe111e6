#include "commands/bridge_message.hpp"

#include "common/json_text.hpp"

namespace ventrel_lib::commands {

Result<std::optional<BridgeMessage>> read_bridge_message(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed) return parsed.failure();
    nlohmann::json& message = *parsed;
    std::optional<BridgeMessage> read;
    if (!message.is_object()) return read;
    const auto token = message.find("token");
    const auto command = message.find("cmd");
    if (token == message.end() || !token->is_string() || command == message.end() || !command->is_string()) {
        return read;
    }
    bool bytes = false;
    if (const auto flag = message.find("bytes"); flag != message.end()) {
        if (!flag->is_boolean()) return read;
        bytes = flag->get<bool>();
    }
    read.emplace();
    read->token = std::move(token->get_ref<std::string&>());
    read->command = std::move(command->get_ref<std::string&>());
    read->args.kind = bytes ? CallArguments::Kind::Bytes : CallArguments::Kind::Json;
    if (const auto args = message.find("args"); args != message.end()) read->args.object = std::move(*args);
    return read;
}

}  // namespace ventrel_lib::commands

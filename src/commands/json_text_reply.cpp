#include "commands/json_text_reply.hpp"

namespace ventrel_lib::commands {

namespace {
const nlohmann::json::binary_t* carried_text(const nlohmann::json& value) {
    if (!value.is_binary()) return nullptr;
    const auto& bytes = value.get_binary();
    return bytes.has_subtype() && bytes.subtype() == JSON_TEXT_SUBTYPE ? &bytes : nullptr;
}
}  // namespace

nlohmann::json json_text_reply(std::string_view text) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
    return nlohmann::json::binary(std::vector<std::uint8_t>(first, first + text.size()), JSON_TEXT_SUBTYPE);
}

std::string reply_json_text(const nlohmann::json& value) {
    if (const auto* text = carried_text(value)) return std::string(text->begin(), text->end());
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string page_reply_envelope(bool ok, const nlohmann::json& value) {
    std::string envelope = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
    envelope += reply_json_text(value);
    envelope += '}';
    return envelope;
}

nlohmann::json reply_json(const nlohmann::json& value) {
    if (const auto* text = carried_text(value)) {
        return nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
    }
    return value;
}

}  // namespace ventrel_lib::commands

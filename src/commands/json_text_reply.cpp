/*
 * Carries replies inside ordinary JSON values: ready-made JSON text and raw bytes both become
 * binary values, told apart by subtype alone. The makers go through marked_bytes and the readers
 * through marked_binary, so both sides agree on the mark. Ready text is copied into the page's
 * envelope, while a plain value is serialised first.
 */
#include "commands/json_text_reply.hpp"

namespace ventrel_lib::commands {

namespace {
const nlohmann::json::binary_t* marked_binary(const nlohmann::json& value, std::uint64_t subtype) {
    if (!value.is_binary()) return nullptr;
    const auto& bytes = value.get_binary();
    // The subtype must match exactly, so raw bytes are not taken for JSON text; the pointer aims
    // into value and lasts no longer than it.
    return bytes.has_subtype() && bytes.subtype() == subtype ? &bytes : nullptr;
}

const nlohmann::json::binary_t* carried_text(const nlohmann::json& value) {
    return marked_binary(value, JSON_TEXT_SUBTYPE);
}

nlohmann::json marked_bytes(std::string_view bytes, std::uint64_t subtype) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return nlohmann::json::binary(std::vector<std::uint8_t>(first, first + bytes.size()), subtype);
}
}  // namespace

nlohmann::json json_text_reply(std::string_view text) { return marked_bytes(text, JSON_TEXT_SUBTYPE); }

nlohmann::json bytes_reply(std::string_view bytes) { return marked_bytes(bytes, RAW_BYTES_SUBTYPE); }

const nlohmann::json::binary_t* reply_bytes(const nlohmann::json& value) {
    return marked_binary(value, RAW_BYTES_SUBTYPE);
}

std::string reply_json_text(const nlohmann::json& value) {
    if (const auto* text = carried_text(value)) return std::string(text->begin(), text->end());
    // Indent -1 keeps the text compact; the replace handler matters because the default one throws
    // on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string page_reply_envelope(bool ok, const nlohmann::json& value) {
    std::string envelope = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
    // With ok true and the ready text [1,2], the result is {"ok":true,"value":[1,2]}.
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

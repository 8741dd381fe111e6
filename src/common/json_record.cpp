/*
 * Turns JSON text into a tree that keeps repeated members, then reads records out of it field by
 * field. The text is first validated in full by the document parser, then parsed again through
 * event callbacks that fill the tree. A record is read by matching an object's members against a
 * list of fields, each with a reader that stores into the caller's variable. Readers receive the
 * JSON pointer of their node, so a fault names the place where it arose.
 */
#include "common/json_record.hpp"

#include "common/json_text.hpp"

namespace ventrel_lib {

namespace {

using json = nlohmann::json;

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Construit l'arbre sans fusionner les membres répétés (le texte a déjà été validé).
class TreeBuilder {
public:
    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(json::number_integer_t v) { return scalar(v); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return scalar(v); }
    bool string(json::string_t& v) { return scalar(v); }
    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& k) {
        // Held until the value arrives, because the parser reports key and value as separate
        // events.
        pending_key_ = k;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    JsonTree take() { return std::move(root_); }

private:
    // Les conteneurs ouverts ne changent pas de place : seul le dernier enfant du dernier reçoit des ajouts.
    JsonTree& next_slot() {
        if (open_.empty()) return root_;
        JsonTree& parent = *open_.back();
        // The slot is added before its value is stored, so a nested container can be filled in
        // place. Moving the key out is fine, since key() sets it again before the next member.
        if (parent.value.is_object()) return parent.members.emplace_back(JsonMember{std::move(pending_key_), JsonTree{}}).value;
        return parent.elements.emplace_back();
    }
    bool scalar(json value) {
        next_slot().value = std::move(value);
        return true;
    }
    bool open(json empty) {
        JsonTree& slot = next_slot();
        slot.value = std::move(empty);
        open_.push_back(&slot);
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    JsonTree root_;
    std::vector<JsonTree*> open_;
    std::string pending_key_;
};

std::string_view kind_name(const JsonTree& node) {
    switch (node.value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean";
        case json::value_t::string:
            return "string";
        case json::value_t::number_integer:
            // The parser uses the signed kind only for numbers written with a minus sign, hence
            // this wording.
            return "negative integer";
        case json::value_t::number_unsigned:
            return "unsigned integer";
        case json::value_t::number_float:
            return "floating-point number";
        case json::value_t::object:
            return "object";
        case json::value_t::array:
            return "array";
        default:
            return "value";
    }
}

}  // namespace

Result<JsonTree> parse_json_tree(std::string_view text) {
    // Le lecteur sous-jacent saute une marque d'ordre d'octets : ici elle est un caractère de trop.
    if (text.starts_with(UTF8_BYTE_ORDER_MARK)) return fail("expected value at line 1 column 1");
    // Syntax and depth faults are reported from this pass, whose value is discarded; the result of
    // the second parse can then be ignored.
    if (auto checked = parse_json_document(text); !checked) return checked.failure();
    TreeBuilder builder;
    json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    return builder.take();
}

std::string member_place(const std::string& where, std::string_view key) {
    // For example, "/world" and "a/b" give "/world/a~1b".
    return where + "/" + json_pointer_token(key);
}

Failure<std::string> value_fault(std::string message, const std::string& where) {
    return fail(std::move(message) + " at " + (where.empty() ? std::string("/") : where));
}

Failure<std::string> type_fault(const JsonTree& node, std::string_view expected, const std::string& where) {
    return value_fault("invalid type: " + std::string(kind_name(node)) + ", expected " + std::string(expected), where);
}

Status read_record(const JsonTree& node, const std::string& where, std::initializer_list<RecordField> fields) {
    if (!node.value.is_object()) return type_fault(node, "an object", where);
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : node.members) {
        std::size_t index = 0;
        for (const auto& field : fields) {
            if (field.key == key) break;
            ++index;
        }
        // Unlisted keys leave before the duplicate check, so repeating one is no fault.
        if (index == fields.size()) continue;
        if (seen[index]) return value_fault("duplicate field `" + key + "`", where);
        seen[index] = true;
        // Readers run in text order and store at once: when a later member faults, the earlier
        // fields have already been changed.
        if (auto read = fields.begin()[index].read(member, member_place(where, key)); !read) return read;
    }
    std::size_t index = 0;
    for (const auto& field : fields) {
        // Presence is what counts here: a required member holding null was seen, and accepting
        // null is up to its reader. With several missing, the first in list order is named.
        if (field.required && !seen[index]) return value_fault("missing field `" + std::string(field.key) + "`", where);
        ++index;
    }
    return success();
}

Result<std::string> read_text(const JsonTree& node, const std::string& where) {
    if (!node.value.is_string()) return type_fault(node, "a string", where);
    return node.value.get<std::string>();
}

ValueReader text_into(std::string& out) { return value_into(out, &read_text); }

Result<bool> read_boolean(const JsonTree& node, const std::string& where) {
    if (!node.value.is_boolean()) return type_fault(node, "a boolean", where);
    return node.value.get<bool>();
}

ValueReader unsigned_into(std::uint64_t& out, std::uint64_t max) {
    // `out` is held by reference and must outlive the returned reader.
    return [&out, max](const JsonTree& node, const std::string& where) -> Status {
        // « -0 » arrive comme entier signé : zéro n'est pas négatif.
        const bool non_negative_integer =
            node.value.is_number_unsigned() || (node.value.is_number_integer() && node.value.get<std::int64_t>() == 0);
        // A float is refused even when whole: 1.0 gives "invalid type: floating-point number".
        if (!non_negative_integer) return type_fault(node, "an unsigned integer up to " + std::to_string(max), where);
        const auto value = node.value.get<std::uint64_t>();
        // With a max of 255, 255 is stored, while 256 faults and leaves `out` as it was.
        if (value > max) {
            return value_fault("invalid value: " + std::to_string(value) + ", expected an unsigned integer up to " +
                                   std::to_string(max),
                               where);
        }
        out = value;
        return success();
    };
}

Result<std::uint64_t> read_unsigned64(const JsonTree& node, const std::string& where) {
    std::uint64_t value = 0;
    // This overload takes its limit from the type, here the whole 64-bit range.
    if (auto read = unsigned_into(value)(node, where); !read) return read.failure();
    return value;
}

Result<double> read_number(const JsonTree& node, const std::string& where) {
    if (!node.value.is_number()) return type_fault(node, "a number", where);
    // Integers beyond 2^53 may lose their low digits in the conversion.
    return node.value.get<double>();
}

}  // namespace ventrel_lib

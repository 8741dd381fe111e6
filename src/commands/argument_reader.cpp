/*
 * Converts the JSON arguments of a command into typed values, following its list of descriptors in
 * order and stopping at the first error. For each descriptor the value is looked up in the call,
 * optional types turn an absent or null value into an empty optional, and the rest goes to the
 * reader for its type. The value stored must be the exact variant alternative that the matching
 * getter of CommandArgs asks for. Reading consumes the call: kept JSON values and the compact text
 * are moved out of it, so the same call can't be read twice.
 */
#include "commands/argument_reader.hpp"

#include "common/json_text.hpp"

namespace ventrel_lib::commands {

namespace {

using json = nlohmann::json;

// Scalars appear with their value and strings keep their JSON quotes and escapes, while arrays and
// objects are named by kind alone, without their content.
std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case json::value_t::string:
            return "string " + value.dump();
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

Result<ArgValue> read_text(const json& v) {
    if (!v.is_string()) return fail(type_mismatch(v, "a string"));
    return ArgValue(v.get<std::string>());
}

Result<ArgValue> read_boolean(const json& v) {
    if (!v.is_boolean()) return fail(type_mismatch(v, "a boolean"));
    return ArgValue(v.get<bool>());
}

Result<ArgValue> read_integer(const json& v) {
    // The unsigned test must come first, since is_number_integer also accepts unsigned numbers.
    // The parser stores 7 as unsigned and -3 as signed, so -3 gives "invalid value: integer `-3`,
    // expected u64", and 3.5 falls through to the type mismatch.
    if (v.is_number_unsigned()) return ArgValue(std::optional<std::uint64_t>(v.get<std::uint64_t>()));
    if (v.is_number_integer()) return fail("invalid value: " + describe(v) + ", expected u64");
    return fail(type_mismatch(v, "u64"));
}

// Un membre connu donné deux fois : « duplicate field `{nom}` ».
Status refuse_repeated(const CallArguments& call, std::string_view key, std::initializer_list<const char*> members) {
    for (const char* member : members) {
        // For key "scope" and member "data" the pointer looked up is "/scope/data".
        if (call.repeated_members.contains("/" + std::string(key) + "/" + member)) {
            return fail("duplicate field `" + std::string(member) + "`");
        }
    }
    return success();
}

Result<ArgValue> read_scope(const json& v, const ArgSpec& spec, const CallArguments& call) {
    if (!v.is_object()) return fail(type_mismatch(v, "struct UpdateScope"));
    if (auto unique = refuse_repeated(call, spec.key, {"data", "map"}); !unique) return unique.failure();
    UpdateScope scope;
    for (auto [member, field] : {std::pair{"data", &scope.data}, std::pair{"map", &scope.map}}) {
        auto found = v.find(member);
        // An absent member keeps its default, so {"data": false} gives data false and map true; a
        // null member isn't absent and fails the boolean test below.
        if (found == v.end()) continue;
        if (!found->is_boolean()) return fail(type_mismatch(*found, "a boolean"));
        *field = found->get<bool>();
    }
    return ArgValue(std::optional<UpdateScope>(scope));
}

Result<ArgValue> read_text_list(const json& v) {
    if (!v.is_array()) return fail(type_mismatch(v, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(v.size());
    for (const auto& element : v) {
        if (!element.is_string()) return fail(type_mismatch(element, "a string"));
        texts.push_back(element.get<std::string>());
    }
    return ArgValue(std::move(texts));
}

Result<ArgValue> read_record(json& v, const ArgSpec& spec, const CallArguments& call) {
    const std::string expected = "struct " + std::string(spec.record_name);
    if (!v.is_object() && !v.is_array()) return fail(type_mismatch(v, expected));
    // Tout membre répété d'un enregistrement est refusé, qu'il soit connu de son lecteur ou non.
    const std::string prefix = "/" + std::string(spec.key) + "/";
    for (const auto& pointer : call.repeated_members) {
        // With key "r" the prefix is "/r/": "/r/name" is refused as a duplicate `name`, while
        // "/r/a/b" passes because a later slash places it deeper in the record.
        if (pointer.starts_with(prefix) && pointer.find('/', prefix.size()) == std::string::npos) {
            return fail("duplicate field `" + pointer.substr(prefix.size()) + "`");
        }
    }
    // The validator runs before the move below, which leaves the value in the call null.
    if (spec.record_reader != nullptr) {
        if (auto valid = spec.record_reader(v); !valid) return valid.failure();
    }
    return ArgValue(std::move(v));
}

bool is_optional(ArgType type) {
    switch (type) {
        case ArgType::OptionalBoolean:
        case ArgType::OptionalText:
        case ArgType::OptionalInteger:
        case ArgType::OptionalScope:
            return true;
        default:
            return false;
    }
}

// Covers the same types as is_optional: the default branch stands for OptionalScope, so a new
// optional type needs its own case both here and there.
ArgValue not_given(ArgType type) {
    switch (type) {
        case ArgType::OptionalBoolean:
            return std::optional<bool>();
        case ArgType::OptionalText:
            return std::optional<std::string>();
        case ArgType::OptionalInteger:
            return std::optional<std::uint64_t>();
        default:
            return std::optional<UpdateScope>();
    }
}

// Lecture d'une clé présente ; `v` n'est null que pour les types qui l'acceptent comme valeur.
// Une valeur JSON gardée telle quelle est déplacée hors de l'appel, qui ne la relit pas.
Result<ArgValue> read_present(json& v, const ArgSpec& spec, const CallArguments& call) {
    switch (spec.type) {
        case ArgType::Text:
            return read_text(v);
        case ArgType::Boolean:
            return read_boolean(v);
        case ArgType::OptionalBoolean: {
            auto b = read_boolean(v);
            if (!b) return b;
            // Wrapped again because optional_boolean() asks the variant for std::optional<bool>,
            // and a plain bool would make std::get throw.
            return ArgValue(std::optional<bool>(std::get<bool>(*b)));
        }
        case ArgType::OptionalText: {
            auto t = read_text(v);
            if (!t) return t;
            return ArgValue(std::optional<std::string>(std::get<std::string>(std::move(*t))));
        }
        case ArgType::OptionalInteger:
            return read_integer(v);
        case ArgType::OptionalScope:
            return read_scope(v, spec, call);
        case ArgType::TextList:
            return read_text_list(v);
        case ArgType::JsonValue:
            return ArgValue(std::move(v));
        case ArgType::JsonText:
            return ArgValue(CompactJson{std::nullopt, std::move(v)});
        case ArgType::JsonList:
            if (!v.is_array()) return fail(type_mismatch(v, "a sequence"));
            return ArgValue(std::move(v));
        case ArgType::Record:
            return read_record(v, spec, call);
    }
    return fail("type d'argument inconnu");
}

Result<ArgValue> read_one(std::string_view command, const ArgSpec& spec, CallArguments& call) {
    const std::string key(spec.key);
    // A bytes call fails on the first descriptor read, even an optional one, because this test
    // precedes the lookup.
    if (call.kind == CallArguments::Kind::Bytes) {
        return fail("command " + std::string(command) + " expected a value for key " + key +
                    " but the IPC call used a bytes payload");
    }
    if (call.compact_value && spec.key == COMPACT_VALUE_MEMBER && call.object.is_object()) {
        if (spec.type == ArgType::JsonText) {
            CompactJson compact{std::move(call.compact_value), json()};
            // A moved-from optional still holds a value, so it's reset explicitly to keep the
            // emptied text from being taken as present.
            call.compact_value.reset();
            return ArgValue(std::move(compact));
        }
        // Les autres lecteurs veulent l'arbre : relu du texte compact, il est celui qu'une lecture
        // du message entier aurait bâti.
        auto tree = parse_json_text(*call.compact_value);
        call.compact_value.reset();
        if (!tree) return fail(tree.error());
        // Put back in the object so that the lookup below finds it like any other member.
        call.object[key] = std::move(tree).value();
    }
    json* value = nullptr;
    if (call.object.is_object()) {
        if (auto found = call.object.find(key); found != call.object.end()) value = &*found;
    }
    // Null and absent are equal for optional types only. For the others, absent is an error here,
    // while null goes on to the reader: Text refuses it, JsonValue keeps it.
    if (is_optional(spec.type) && (value == nullptr || value->is_null())) return not_given(spec.type);
    if (value == nullptr) return fail("command " + std::string(command) + " missing required key " + key);
    return read_present(*value, spec, call);
}

}  // namespace

std::string type_mismatch(const json& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

Result<CommandArgs> read_arguments(std::string_view command, std::span<const ArgSpec> specs,
                                   CallArguments& call) {
    CommandArgs args;
    for (const auto& spec : specs) {
        auto value = read_one(command, spec, call);
        if (!value) {
            return fail("invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) +
                        "`: " + value.error());
        }
        // CommandArgs stores the key as a view, so the characters behind the descriptor's key must
        // outlive the arguments.
        args.set(spec.key, std::move(value).value());
    }
    return args;
}

}  // namespace ventrel_lib::commands

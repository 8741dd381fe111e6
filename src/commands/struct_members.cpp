/*
 * Turns a page record, given as an object or an array, into one pointer per expected member. Both
 * forms fill the same slot list, then a single loop checks presence and kind in member order, so
 * the first faulty member decides the error.
 */
#include "commands/struct_members.hpp"

#include <string>

#include "commands/argument_reader.hpp"

namespace ventrel_lib::commands {

namespace {

// A JSON null is a value like another here: it passes only for Any, even when the member is
// optional.
Status check_kind(const nlohmann::json& value, MemberKind kind) {
    switch (kind) {
        case MemberKind::Text:
            if (value.is_string()) return success();
            return fail(type_mismatch(value, "a string"));
        case MemberKind::Number:
            // Integers pass too, although the error text names f64.
            if (value.is_number()) return success();
            return fail(type_mismatch(value, "f64"));
        case MemberKind::Boolean:
            if (value.is_boolean()) return success();
            return fail(type_mismatch(value, "a boolean"));
        case MemberKind::Any:
            return success();
    }
    return success();
}

}  // namespace

// The pointers aim into value, so it must outlive the result.
Result<std::vector<const nlohmann::json*>> read_struct_members(const nlohmann::json& value, std::string_view struct_name,
                                                              std::span<const StructMember> members) {
    std::vector<const nlohmann::json*> values(members.size(), nullptr);
    const std::string count = std::to_string(members.size());
    if (value.is_array()) {
        // An array must match the member count exactly, optional members included: one value for
        // two members gives "invalid length 1".
        if (value.size() < members.size()) {
            return fail("invalid length " + std::to_string(value.size()) + ", expected struct " +
                        std::string(struct_name) + " with " + count + " elements");
        }
        if (value.size() > members.size()) {
            return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        }
        for (std::size_t i = 0; i < members.size(); ++i) values[i] = &value[i];
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            auto found = value.find(members[i].name);
            if (found != value.end()) values[i] = &*found;
        }
    } else {
        return fail(type_mismatch(value, "struct " + std::string(struct_name)));
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Only the object form can leave a slot empty, since the array form has filled them all.
        if (values[i] == nullptr) {
            if (members[i].required) return fail("missing field `" + std::string(members[i].name) + "`");
            continue;
        }
        if (auto ok = check_kind(*values[i], members[i].kind); !ok) return ok.failure();
    }
    return values;
}

}  // namespace ventrel_lib::commands

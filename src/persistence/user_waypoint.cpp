#include "persistence/user_waypoint.hpp"

#include <array>

#include "commands/argument_reader.hpp"

namespace ventrel_lib::persistence {

namespace {

using json = nlohmann::json;

enum class Kind { Text, Number };

struct Member {
    const char* name;
    Kind kind;
    bool required;
};

constexpr std::array<Member, 7> MEMBERS = {{
    {"id", Kind::Text, true},
    {"name", Kind::Text, true},
    {"lat", Kind::Number, true},
    {"lng", Kind::Number, true},
    {"note", Kind::Text, false},
    {"createdAt", Kind::Text, true},
    {"updatedAt", Kind::Text, true},
}};

Status check_kind(const json& value, const Member& member) {
    const bool ok = member.kind == Kind::Text ? value.is_string() : value.is_number();
    if (ok) return success();
    return fail(commands::type_mismatch(value, member.kind == Kind::Text ? "a string" : "f64"));
}

UserWaypoint from_values(const std::array<const json*, 7>& values) {
    const auto text = [&](std::size_t i) { return values[i] != nullptr ? values[i]->get<std::string>() : std::string(); };
    return {text(0), text(1), values[2]->get<double>(), values[3]->get<double>(), text(4), text(5), text(6)};
}

}  // namespace

Result<UserWaypoint> read_user_waypoint(const json& value) {
    std::array<const json*, 7> values{};
    if (value.is_array()) {
        if (value.size() < MEMBERS.size()) {
            return fail("invalid length " + std::to_string(value.size()) + ", expected struct UserWaypoint with 7 elements");
        }
        if (value.size() > MEMBERS.size()) return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        for (std::size_t i = 0; i < MEMBERS.size(); ++i) values[i] = &value[i];
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < MEMBERS.size(); ++i) {
            auto found = value.find(MEMBERS[i].name);
            if (found != value.end()) values[i] = &*found;
        }
    } else {
        return fail(commands::type_mismatch(value, "struct UserWaypoint"));
    }
    for (std::size_t i = 0; i < MEMBERS.size(); ++i) {
        if (values[i] == nullptr) {
            if (MEMBERS[i].required) return fail("missing field `" + std::string(MEMBERS[i].name) + "`");
            continue;
        }
        if (auto ok = check_kind(*values[i], MEMBERS[i]); !ok) return ok.failure();
    }
    return from_values(values);
}

nlohmann::ordered_json write_user_waypoint(const UserWaypoint& waypoint) {
    return {{"id", waypoint.id},       {"name", waypoint.name},
            {"lat", waypoint.lat},     {"lng", waypoint.lng},
            {"note", waypoint.note},   {"createdAt", waypoint.created_at},
            {"updatedAt", waypoint.updated_at}};
}

Status check_user_waypoint(const json& value) {
    auto waypoint = read_user_waypoint(value);
    if (!waypoint) return waypoint.failure();
    return success();
}

}  // namespace ventrel_lib::persistence

/*
 * Converts a user waypoint between its JSON form and the UserWaypoint struct, with the member
 * table driving the reading and the checking.
 */
#include "persistence/user_waypoint.hpp"

#include <array>

#include "commands/struct_members.hpp"

namespace ventrel_lib::persistence {

namespace {

using json = nlohmann::json;
using commands::MemberKind;

// Positions matter: read_user_waypoint fetches values by index, so 2 and 3 must stay lat and lng,
// and 4 the note.
constexpr std::array<commands::StructMember, 7> MEMBERS = {{
    {"id", MemberKind::Text, true},
    {"name", MemberKind::Text, true},
    {"lat", MemberKind::Number, true},
    {"lng", MemberKind::Number, true},
    {"note", MemberKind::Text, false},
    {"createdAt", MemberKind::Text, true},
    {"updatedAt", MemberKind::Text, true},
}};

}  // namespace

Result<UserWaypoint> read_user_waypoint(const json& value) {
    auto values = commands::read_struct_members(value, "UserWaypoint", MEMBERS);
    if (!values) return values.failure();
    // An absent optional member arrives as a null pointer and becomes an empty string. The
    // coordinates are dereferenced without this test because they are required.
    const auto text = [&](std::size_t i) { return (*values)[i] != nullptr ? (*values)[i]->get<std::string>() : std::string(); };
    return UserWaypoint{text(0), text(1), (*values)[2]->get<double>(), (*values)[3]->get<double>(), text(4), text(5), text(6)};
}

nlohmann::ordered_json write_user_waypoint(const UserWaypoint& waypoint) {
    return {{"id", waypoint.id},       {"name", waypoint.name},
            {"lat", waypoint.lat},     {"lng", waypoint.lng},
            {"note", waypoint.note},   {"createdAt", waypoint.created_at},
            {"updatedAt", waypoint.updated_at}};
}

// Runs the full read and drops the result, so checking and reading accept exactly the same values.
Status check_user_waypoint(const json& value) {
    auto waypoint = read_user_waypoint(value);
    if (!waypoint) return waypoint.failure();
    return success();
}

}  // namespace ventrel_lib::persistence

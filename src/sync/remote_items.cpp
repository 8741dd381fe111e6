/*
 * Applies JSON items received from the server to the local store, and builds the item that carries
 * the shared preferences the other way. Navigations, aircraft, waypoints and tracks go through one
 * template, which checks the id and then chooses between a remote deletion and the write given as
 * a lambda. Settings take a path of their own, since they are recognised by key and ignore
 * deletions. A conflict is reduced to its winner, which then follows the same path as any item of
 * its entity. An item refused here gives false, while the result of a store call is returned
 * unchanged.
 */
#include "sync/remote_items.hpp"

#include <iostream>

#include "persistence/json_fields.hpp"
#include "persistence/remote_apply.hpp"
#include "persistence/user_waypoint.hpp"

namespace ventrel_lib::sync {

namespace {

using json = nlohmann::json;
namespace store = persistence;

// Name of the setting in exchanges with the server; the local row it is built from is called
// "prefs".
constexpr const char* SHARED_PREFS_KEY = "prefs.shared";

// Refusing a non-object here lets the code after it look up members without testing the type
// again.
std::optional<std::string> item_id(const json& item, const char* member) {
    if (!item.is_object()) return std::nullopt;
    auto found = item.find(member);
    if (found == item.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
    return found->get<std::string>();
}

// Nombre arrondi à la milliseconde (un texte JSON ne porte ni infini ni NaN).
std::optional<std::int64_t> finite_ms(const json& item, const char* member) {
    return store::rounded_member(item, member);
}

// A missing member and one of another type both give an empty text, so a malformed name does not
// block the item.
std::string text_of(const json& item, const char* member) {
    auto found = item.find(member);
    return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// An absent document and an explicit null look the same to the caller.
json doc_of(const json& item) {
    auto found = item.find("doc");
    return found != item.end() ? *found : json(nullptr);
}

// Point commun : id, puis suppression distante, sinon écriture du document.
template <class Store>
Result<bool> apply_item(store::AppDb& db, const json& item, const char* id_member, const char* entity, Store write) {
    const auto id = item_id(item, id_member);
    if (!id) return false;
    // The deletion is tested before the document is looked at, so a deleted item needs no "doc".
    // Without a finite "updatedAt", the write below gets 0, the oldest date of the epoch.
    if (const auto deleted_at = finite_ms(item, "deletedAt")) return store::apply_remote_delete(db, entity, *id, *deleted_at);
    return write(*id, finite_ms(item, "updatedAt").value_or(0));
}

}  // namespace

Result<bool> apply_remote_nav(store::AppDb& db, const json& item) {
    return apply_item(db, item, "navId", "navigation", [&](const std::string& id, std::int64_t updated_at) {
        return store::store_remote_navigation(db, {id, text_of(item, "name"), text_of(item, "navDate"),
                                                   store::rounded_member_within_int64(item, "sortOrder").value_or(0), doc_of(item), updated_at});
    });
}

Result<bool> apply_remote_aircraft(store::AppDb& db, const json& item) {
    return apply_item(db, item, "profileId", "aircraft", [&](const std::string& id, std::int64_t updated_at) -> Result<bool> {
        // A profile without a document is skipped silently; one whose document is not an object is
        // also logged. Both count as not applied, not as an error.
        if (!item.contains("doc")) return false;
        if (!item["doc"].is_object()) {
            std::cerr << "[sync] profil avion " << id << " illisible: document non objet" << std::endl;
            return false;
        }
        return store::store_remote_aircraft(db, id, item["doc"], updated_at);
    });
}

Result<bool> apply_remote_waypoint(store::AppDb& db, const json& item) {
    // The stored point comes from the document alone: "waypointId" serves for the deletion and the
    // log line, and the item's "updatedAt" is not used.
    return apply_item(db, item, "waypointId", "waypoint", [&](const std::string& id, std::int64_t) -> Result<bool> {
        if (!item.contains("doc")) return false;
        auto waypoint = store::read_user_waypoint(item["doc"]);
        if (!waypoint) {
            std::cerr << "[sync] point personnel " << id << " illisible: " << waypoint.error() << std::endl;
            return false;
        }
        return store::store_remote_user_waypoint(db, *waypoint);
    });
}

Result<bool> apply_remote_track(store::AppDb& db, const json& item) {
    return apply_item(db, item, "trackId", "track", [&](const std::string& id, std::int64_t updated_at) -> Result<bool> {
        // doc_of turns an absent document into null, so this test covers both the missing and the
        // malformed case.
        if (!doc_of(item).is_object()) {
            std::cerr << "[sync] vol enregistré " << id << " illisible: document non objet" << std::endl;
            return false;
        }
        return store::store_remote_flight_track(
            db, {id, text_of(item, "name"), finite_ms(item, "startedAt").value_or(0), doc_of(item), updated_at});
    });
}

Result<bool> apply_remote_setting(store::AppDb& db, const json& item) {
    if (!item.is_object() || text_of(item, "key") != SHARED_PREFS_KEY || finite_ms(item, "deletedAt")) return false;
    auto value = item.find("value");
    // The filter for shared keys also runs on what is received, so the value goes through it
    // before reaching the store.
    const json shared = store::shared_prefs(value != item.end() ? *value : json(nullptr));
    return store::store_remote_prefs(db, shared, finite_ms(item, "updatedAt").value_or(0));
}

Result<bool> apply_conflict(store::AppDb& db, const json& conflict) {
    if (!conflict.is_object() || !conflict.contains("winner")) return false;
    // The contains test above is required: reading a missing key with [] on a const JSON object is
    // undefined behaviour.
    const json& winner = conflict["winner"];
    const std::string entity = text_of(conflict, "entity");
    if (entity == "navigation") return apply_remote_nav(db, winner);
    if (entity == "aircraft") return apply_remote_aircraft(db, winner);
    if (entity == "waypoint") return apply_remote_waypoint(db, winner);
    if (entity == "track") return apply_remote_track(db, winner);
    if (entity == "setting") return apply_remote_setting(db, winner);
    // An entity unknown to this code is left unapplied and does not raise an error.
    return false;
}

std::optional<json> setting_push_item(std::string_view key, const json& value, std::int64_t updated_at_ms) {
    if (key != "prefs") return std::nullopt;
    json shared = store::shared_prefs(value);
    if (shared.empty()) return std::nullopt;
    return json{{"key", SHARED_PREFS_KEY}, {"value", std::move(shared)}, {"updatedAt", updated_at_ms}};
}

}  // namespace ventrel_lib::sync

// Éléments tirés du serveur de synchronisation, appliqués à un vrai magasin SQLite (ouvert une
// fois, vidé de l'élément après chaque entrée).

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/json_text.hpp"
#include "fuzz_support.hpp"
#include "persistence/app_db.hpp"
#include "persistence/navigation_store.hpp"
#include "persistence/remote_apply.hpp"
#include "sync/remote_items.hpp"

namespace {

using namespace ventrel_lib;
using ventrel_fuzz::require;
using ventrel_fuzz::require_utf8;

// Opened by the first input that parses as JSON and then reused, since opening a database for each
// input would be slow.
persistence::AppDb& store() {
    static const std::shared_ptr<persistence::AppDb> db = [] {
        // Mémoire partagée quand elle existe : les fsync de SQLite n'y coûtent rien.
        const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        // mkdtemp overwrites the six X characters in place, so the path has to be a mutable
        // string.
        std::string folder = (base / "ventrel-fuzz-sync-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) std::abort();
        // Static because the exit handler captures nothing and runs long after this lambda has
        // returned. It is built before the handler is registered, so it is still alive when the
        // handler runs. The store pointer is completed after that registration, so it is released
        // before the folder is removed.
        static const std::string removed = folder;
        std::atexit([] { std::filesystem::remove_all(removed); });
        auto opened = persistence::AppDb::open_in(folder);
        // The call to broken does not return, so the line below is reached only with an opened
        // store.
        if (!opened) ventrel_fuzz::broken("magasin d'essai", opened.error());
        return *opened;
    }();
    return *db;
}

// Applied and not applied are both valid results; only the message of a refusal is checked.
void check_applied(const Result<bool>& applied) {
    if (!applied) require_utf8(applied.error(), "refus d'élément distant hors UTF-8");
}

// Gives an empty string when the member is missing or is not a string, which the caller takes as
// nothing to delete.
std::string id_member(const nlohmann::json& item, const char* member) {
    const auto found = item.find(member);
    return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto item = parse_json_text(ventrel_fuzz::as_text(data, size));
    if (!item) return 0;
    auto& db = store();
    // The same item goes to every apply function whatever kind it claims to be, so each one also
    // meets items meant for the others.
    const auto nav = sync::apply_remote_nav(db, *item);
    check_applied(nav);
    // The list is read back only when the navigation was really applied, to check that the stored
    // item can still be read.
    if (nav && *nav) {
        auto listed = persistence::get_navigations(db);
        if (!listed) require_utf8(listed.error(), "liste des navigations hors UTF-8");
    }
    check_applied(sync::apply_remote_aircraft(db, *item));
    check_applied(sync::apply_remote_waypoint(db, *item));
    check_applied(sync::apply_remote_track(db, *item));
    check_applied(sync::apply_remote_setting(db, *item));
    check_applied(sync::apply_conflict(db, *item));
    // Without an object there are no identifier members to look up, so there is nothing to delete.
    if (!item->is_object()) return 0;
    // L'entrée suivante retrouve un magasin sans ces éléments.
    for (const auto& [entity, member] : {std::pair{"navigation", "navId"}, std::pair{"aircraft", "profileId"},
                                         std::pair{"waypoint", "waypointId"}, std::pair{"track", "trackId"}}) {
        const std::string id = id_member(*item, member);
        if (!id.empty()) (void)persistence::apply_remote_delete(db, entity, id, INT64_MAX);
    }
    return 0;
}

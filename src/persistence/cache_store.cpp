/*
 * Reads and writes the JSON texts of cache_entries, addressed by family and key, under the store
 * lock. get_cache parses what get_cache_text returns, and the two put functions check the names
 * and then share store_cache_text. That function writes the row, keeps the family's write floor
 * correct and, on the twentieth counted write, the fortieth and so on, purges the family just
 * written. Reads refresh the read time, by which the count and size limits choose the rows to
 * keep.
 */
#include "persistence/cache_store.hpp"

#include <iostream>
#include <string>

#include "common/json_text.hpp"
#include "common/time_text.hpp"
#include "persistence/cache_policy.hpp"
#include "persistence/cache_retention.hpp"

namespace ventrel_lib::persistence {

namespace {

// Counts bytes, not characters: an accented letter takes two in UTF-8. The limit itself is
// accepted, so a family name of 128 bytes passes and one of 129 fails.
Status check_name(std::string_view what, std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes) {
        return fail(std::string(what) + " de cache trop long: " + std::to_string(text.size()) + " octets, " +
                    std::to_string(max_bytes) + " au plus");
    }
    return success();
}

Status check_names(std::string_view name, std::string_view key) {
    if (auto ok = check_name("nom de famille", name, MAX_CACHE_NAMESPACE_BYTES); !ok) return ok;
    return check_name("nom de clé", key, MAX_CACHE_KEY_BYTES);
}

constexpr const char* SELECT_ENTRY_SQL =
    "SELECT value_json, read_at_ms FROM cache_entries WHERE namespace = ?1 AND key = ?2";
constexpr const char* TOUCH_ENTRY_SQL = "UPDATE cache_entries SET read_at_ms = ?3 WHERE namespace = ?1 AND key = ?2";
// ?4 fills both times, so a fresh write also ranks as just read and is among the last rows the
// count and size limits would remove.
constexpr const char* UPSERT_ENTRY_SQL =
    "INSERT INTO cache_entries (namespace, key, value_json, updated_at_ms, read_at_ms) VALUES (?1, ?2, ?3, ?4, ?4) "
    "ON CONFLICT(namespace, key) DO UPDATE SET value_json = excluded.value_json, "
    "updated_at_ms = excluded.updated_at_ms, read_at_ms = excluded.read_at_ms";

}  // namespace

Result<std::optional<std::string>> get_cache_text(AppDb& db, std::string_view name, std::string_view key) {
    auto access = db.lock();
    if (!access) return access.failure();
    std::optional<std::string> text;
    std::int64_t read_at = 0;
    {
        auto select = access->prepared(SELECT_ENTRY_SQL);
        if (!select) return select.failure();
        (*select)->bind(1, name).bind(2, key);
        auto row = (*select)->step();
        if (!row) return row.failure();
        if (!*row) return text;
        // Builds an owned string from the view, because the statement that supplies it ends with
        // this block.
        text.emplace((*select)->column_text_view(0));
        read_at = (*select)->column_int(1);
    }  // lecture close avant l'écriture de l'heure

    const std::int64_t now = now_ms();
    // Spares a write on most repeated reads: a gap of exactly 3,600,000 ms changes nothing, one
    // more millisecond updates the row. If the clock has moved back, the gap is negative and the
    // old time stays.
    if (now - read_at > CACHE_READ_TOUCH_INTERVAL_MS) {
        auto touch = access->prepared(TOUCH_ENTRY_SQL);
        // Le rafraîchissement de l'heure de lecture n'est qu'un indice pour la rétention.
        if (touch) (void)(*touch)->bind(1, name).bind(2, key).bind(3, now).run();
    }
    return text;
}

// Three outcomes to tell apart: a failure for the database or the parsing, an empty optional when
// the row is absent, and a JSON null when null is what was stored. Parsing happens after the lock
// is released.
Result<std::optional<nlohmann::json>> get_cache(AppDb& db, std::string_view name, std::string_view key) {
    auto text = get_cache_text(db, name, key);
    if (!text) return text.failure();
    if (!*text) return std::optional<nlohmann::json>();
    auto value = parse_json_text(**text);
    if (!value) return value.failure();
    return std::optional<nlohmann::json>(std::move(value).value());
}

namespace {

// Noms déjà vérifiés ; `text` est celui de to_json_text.
Status store_cache_text(AppDb& db, std::string_view name, std::string_view key, std::string_view text) {
    // Read once for the row, the floor and the purge. It is taken before waiting for the lock, so
    // another thread may have stored a later time in between.
    const std::int64_t written_at = now_ms();

    auto access = db.lock();
    if (!access) return access.failure();
    {
        auto upsert = access->prepared(UPSERT_ENTRY_SQL);
        if (!upsert) return upsert.failure();
        if (auto written = (*upsert)->bind(1, name).bind(2, key).bind(3, text).bind(4, written_at).run(); !written) {
            return written;
        }
    }

    const CachePolicy* policy = find_cache_policy(name);
    // The write still succeeds for an undeclared family, but it is neither counted nor purged
    // here; prune_caches deletes such rows.
    if (policy == nullptr) {
        std::cerr << "[cache] namespace « " << name << " » sans politique de rétention déclarée" << std::endl;
        return success();
    }
    // La ligne écrite (horloge revenue en arrière comprise) rabaisse le plancher de la purge par âge.
    auto& floor = access->cache_write_floors()[static_cast<std::size_t>(policy - CACHE_POLICIES.data())];
    // The floor must never exceed the time of an existing row, or the age purge would skip that
    // row. A family found empty has INT64_MAX, so its first write brings the floor down to
    // written_at. An unset floor stays unset, since the next age purge reads the family anyway.
    if (floor && *floor > written_at) floor = written_at;
    // Compteur non stocké ; incrémenté sous le verrou du magasin.
    const std::uint32_t count = db.cache_put_count.fetch_add(1, std::memory_order_relaxed) + 1;
    // La purge d'une écriture n'en change pas l'issue : l'écriture est faite.
    if (count % CACHE_PURGE_EVERY_PUTS == 0) (void)purge_namespace(*access, *policy, written_at);
    return success();
}

}  // namespace

// Names are checked and the value serialized before the lock is taken, so a refusal or a large
// document does not hold up the store.
Status put_cache(AppDb& db, std::string_view name, std::string_view key, const nlohmann::json& value) {
    if (auto ok = check_names(name, key); !ok) return ok;
    auto text = to_json_text(value);
    if (!text) return text.failure();
    return store_cache_text(db, name, key, *text);
}

// The text is not parsed here: the caller must supply valid JSON, or get_cache will fail when it
// reads the row.
Status put_cache_text(AppDb& db, std::string_view name, std::string_view key, std::string_view compact_text) {
    if (auto ok = check_names(name, key); !ok) return ok;
    return store_cache_text(db, name, key, compact_text);
}

// The write floor can stay as it is: removing rows cannot make any remaining one older. A family
// without rows also succeeds.
Status delete_cache_namespace(AppDb& db, std::string_view name) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto remove = Statement::prepare(access->connection(), "DELETE FROM cache_entries WHERE namespace = ?1");
    if (!remove) return remove.failure();
    return remove->bind(1, name).run();
}

}  // namespace ventrel_lib::persistence

#include "sync/cycle.hpp"

#include <cmath>

#include "account/backend_address.hpp"
#include "account/token_verification.hpp"
#include "common/time_text.hpp"
#include "persistence/auth_state.hpp"
#include "persistence/sync_state.hpp"
#include "sync/pending_changes.hpp"
#include "sync/push.hpp"
#include "sync/remote_items.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::sync {

namespace {

using nlohmann::json;
namespace store = persistence;

struct PullTable {
    const char* key;
    std::string_view cursor_key;
    Result<bool> (*apply)(store::AppDb&, const json&);
};

// Ordre d'application des tables d'une page.
constexpr PullTable PULL_TABLES[] = {{"navigations", store::CURSOR_NAVIGATIONS_KEY, apply_remote_nav},
                                     {"aircraft", store::CURSOR_AIRCRAFT_KEY, apply_remote_aircraft},
                                     {"waypoints", store::CURSOR_WAYPOINTS_KEY, apply_remote_waypoint},
                                     {"settings", store::CURSOR_SETTINGS_KEY, apply_remote_setting},
                                     {"tracks", store::CURSOR_TRACKS_KEY, apply_remote_track}};

// Un curseur n'avance qu'à un nombre fini, arrondi ; sinon le curseur enregistré reste.
std::optional<std::int64_t> cursor_of(const json& page) {
    const auto found = page.find("cursor");
    if (found == page.end() || !found->is_number()) return std::nullopt;
    if (found->is_number_integer()) {
        if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return found->get<std::int64_t>();
    }
    const double value = found->get<double>();
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(value));
}

// Travail du magasin hors du fil de l'exécution asynchrone. Ces aides rendent la tâche du groupe
// bloquant elle-même : aucun temporaire dans l'expression de co_await (GCC 12 en détruit deux fois).
auto read_session(const account::AccountStore& store) {
    return runtime::run_blocking(
        [db = store.db, credentials = store.credentials] { return store::read_auth_state(*db, *credentials); });
}

auto read_pull_arguments(const account::AccountStore& store) {
    return runtime::run_blocking([db = store.db]() -> Result<json> { return pull_arguments(*db); });
}

auto apply_page(const account::AccountStore& store, const json& answer, SyncReport& report) {
    return runtime::run_blocking([db = store.db, &answer, &report] { return apply_pull_answer(*db, answer, report); });
}

// Heure de l'échange réussi, puis changements encore en attente.
auto finish_cycle(const account::AccountStore& store, SyncReport& report) {
    return runtime::run_blocking([db = store.db, &report]() -> Status {
        const std::int64_t now = now_ms();
        store::mark_online(*db);
        // L'heure enregistrée, celle que « sync_status » répondra ensuite.
        report.last_online_ms = store::read_last_online_ms(*db).value_or(now);
        report.pending = pending_count(*db);
        return success();
    });
}

// Entretien de la session en fin de cycle : un jeton d'accès d'une heure, ou qui ne se vérifie
// plus, est renouvelé ; l'échec du renouvellement ne fait pas échouer le cycle.
runtime::Task<void> keep_session(account::AccountStore store) {
    auto permit = co_await account::refresh_lock().acquire();
    auto read = co_await read_session(store);
    if (!read || !*read) co_return;
    const store::AuthState& row = **read;
    if (row.jwks_json) {
        if (auto site = account::convex_site_url()) {
            auto claims = account::verify_token(row.access_token, *row.jwks_json, *site);
            if (claims && (claims->iat == 0 || now_ms() - claims->iat * 1000 < SESSION_UPKEEP_AGE_MS)) co_return;
        }
    }
    auto refreshed = co_await account::refresh_session(store);
    (void)refreshed;  // le prochain appel autorisé refera le renouvellement au besoin
}

}  // namespace

runtime::AsyncLock& sync_lock() {
    static auto* lock = new runtime::AsyncLock();
    return *lock;
}

json pull_arguments(store::AppDb& db) {
    json cursors = json::object();
    for (const auto& table : PULL_TABLES) cursors[table.key] = store::read_cursor(db, table.cursor_key);
    // « limit » pour toutes les tables ; « limits » abaisse celle des vols, pages lourdes.
    return {{"cursors", std::move(cursors)}, {"limit", PULL_LIMIT}, {"limits", {{"tracks", PULL_LIMIT_TRACKS}}}};
}

Result<bool> apply_pull_answer(store::AppDb& db, const json& answer, SyncReport& report) {
    bool more = false;
    if (!answer.is_object()) return more;
    for (const auto& table : PULL_TABLES) {
        const auto page = answer.find(table.key);
        if (page == answer.end() || !page->is_object()) continue;
        if (const auto items = page->find("items"); items != page->end() && items->is_array()) {
            for (const auto& item : *items) {
                auto applied = table.apply(db, item);
                if (!applied) return applied.failure();
                if (*applied) ++report.pulled;
            }
        }
        if (const auto cursor = cursor_of(*page)) store::set_cursor(db, table.cursor_key, *cursor);
        if (const auto has_more = page->find("hasMore"); has_more != page->end() && *has_more == true) more = true;
    }
    return more;
}

runtime::Task<account::AccountResult<SyncReport>> sync_cycle_locked(account::AccountStore store) {
    SyncReport report;
    auto pushed = co_await push(store, report);
    if (!pushed) co_return pushed.failure();

    for (int pass = 0; pass < MAX_PULL_PASSES; ++pass) {
        auto args = co_await read_pull_arguments(store);
        if (!args) co_return fail_with(server(args.error()));
        std::string kind = "query";
        std::string path = "sync:pull";
        auto answer = co_await account::call_backend_authed(store, std::move(kind), std::move(path), std::move(args).value());
        if (!answer) co_return answer.failure();
        auto more = co_await apply_page(store, *answer, report);
        if (!more) co_return fail_with(server(more.error()));
        if (!*more) break;
    }

    co_await keep_session(store);
    auto finished = co_await finish_cycle(store, report);
    if (!finished) co_return fail_with(server(finished.error()));
    co_return report;
}

runtime::Task<account::AccountResult<SyncReport>> sync_cycle(account::AccountStore store) {
    auto permit = co_await sync_lock().acquire();
    auto report = co_await sync_cycle_locked(store);
    co_return report;
}

SyncReport sync_status(store::AppDb& db) {
    SyncReport report;
    report.pending = pending_count(db);
    report.last_online_ms = store::read_last_online_ms(db);
    return report;
}

}  // namespace ventrel_lib::sync

// Allers-retours db_put_cache / db_get_cache par le vrai répartiteur, sur un vrai fichier SQLite,
// côte à côte avec la même instruction SQLite préparée une fois sur le même fichier (l'ancre).
// Lancer, tours entrelacés :
//   build/bench/ventrel_benchmarks --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// Sur un disque partagé, le temps CPU de fdatasync varie du simple au triple d'un tour à l'autre
// et noie l'écart : TMPDIR=/dev/shm (fichier en mémoire) montre le coût propre du répartiteur.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "commands/bridge_message.hpp"
#include "app_context/app_handle.hpp"
#include "common/json_text.hpp"
#include "common/time_text.hpp"
#include "persistence/app_db.hpp"
#include "persistence/cache_store.hpp"

namespace {

using namespace ventrel_lib;

constexpr const char* WRITE_NAMESPACE = "ecmwf_route_weather_profile";
constexpr const char* READ_NAMESPACE = "vac_airfield";
constexpr std::size_t ROUTE_VALUE_BYTES = 10'000;

struct BenchStore {
    std::filesystem::path dir;
    app_context::AppHandle app;

    BenchStore()
        : dir(std::filesystem::temp_directory_path() / ("ventrel-bench-" + std::to_string(::getpid()))),
          app(app_context::headless_platform(dir)) {
        std::filesystem::remove_all(dir);
        app.state().manage(persistence::AppDb::open(app).value());
    }
    ~BenchStore() { std::filesystem::remove_all(dir); }

    std::filesystem::path database_file() const {
        return *app.application_data_directory() / persistence::DATABASE_FILE_NAME;
    }

    commands::CommandReply call(const char* name, nlohmann::json args) {
        commands::CallArguments call_args;
        call_args.object = std::move(args);
        commands::CommandReply answer;
        ventrel_lib::command_dispatcher().dispatch(
            {name, std::move(call_args), [&answer](commands::CommandReply r) { answer = std::move(r); }, app});
        // Comme le pont de la page : un rappel, sans attente ; les commandes « now » ont répondu au
        // retour.
        return answer;
    }

    // Le chemin de la page : le texte du message du pont, lu comme le pont le lit, puis le répartiteur.
    commands::CommandReply call_from_page(std::string_view message) {
        auto read = commands::read_bridge_message(message);
        if (!read) return {false, read.error()};
        commands::CommandReply answer;
        ventrel_lib::command_dispatcher().dispatch({std::move(read->command), std::move(read->args),
                                                    [&answer](commands::CommandReply r) { answer = std::move(r); },
                                                    app});
        return answer;
    }
};

// Un seul magasin pour tout le passage : l'ancre et le répartiteur lisent le même fichier.
BenchStore& shared_store() {
    static BenchStore store;
    return store;
}

nlohmann::json cached_value(std::size_t bytes) { return {{"icao", "LFPG"}, {"payload", std::string(bytes, 'x')}}; }

// Profil météo d'une route, proche de ce que la page range : des points, des nombres, des textes.
// En ordered_json, les membres restent dans l'ordre où la page les écrit (JSON.stringify).
template <class Json>
Json route_profile_of(std::size_t bytes) {
    Json points = Json::array();
    Json profile = {{"generatedAt", "2026-12-16T03:00:00Z"}, {"model", "ecmwf-ifs"}, {"points", points}};
    for (int i = 0; profile.dump().size() < bytes; ++i) {
        profile["points"].push_back({{"distanceNm", 1.25 * i},
                                     {"lat", 48.7233 + 0.0117 * i},
                                     {"lon", 2.3794 - 0.0093 * i},
                                     {"windDirDeg", (i * 37) % 360},
                                     {"windKt", 12 + i % 9},
                                     {"tempC", -2.5 + 0.1 * i},
                                     {"cloud", i % 3 == 0 ? "BKN030" : "FEW045"}});
    }
    return profile;
}

nlohmann::json route_profile(std::size_t bytes) { return route_profile_of<nlohmann::json>(bytes); }

// Le texte que le script du pont envoie : JSON.stringify({token, cmd, args, bytes}), membres dans
// l'ordre où la page les écrit (ordered_json garde cet ordre, comme JavaScript).
std::string page_message(const char* command, const nlohmann::ordered_json& args) {
    const nlohmann::ordered_json message = {
        {"token", "0123456789abcdef0123456789abcdef"}, {"cmd", command}, {"args", args}, {"bytes", false}};
    return message.dump();
}

// Argument 0 : clés déjà dans l'ordre des octets (le texte rangé) ; 1 : dans l'ordre de la page.
nlohmann::ordered_json page_route_profile(std::size_t bytes, bool page_order) {
    if (page_order) return route_profile_of<nlohmann::ordered_json>(bytes);
    return nlohmann::ordered_json::parse(to_json_text(route_profile(bytes)).value());
}

// L'ancre : la connexion, réglée comme celle du magasin, et l'instruction SQLite seules, préparées une fois.
class RawStatement {
public:
    RawStatement(const std::filesystem::path& file, const char* sql) {
        sqlite3_open_v2(file.c_str(), &db_, persistence::DATABASE_OPEN_FLAGS, nullptr);
        persistence::configure_connection(db_);
        sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr);
    }
    ~RawStatement() {
        sqlite3_finalize(stmt_);
        sqlite3_close_v2(db_);
    }
    sqlite3_stmt* get() const { return stmt_; }
    bool ready() const { return stmt_ != nullptr; }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

void BM_PutCache(benchmark::State& state) {
    BenchStore& store = shared_store();
    const auto value = cached_value(static_cast<std::size_t>(state.range(0)));
    std::size_t n = 0;
    for (auto _ : state) {
        auto reply = store.call("db_put_cache", {{"namespace", WRITE_NAMESPACE},
                                                 {"key", "k" + std::to_string(n++ % 1000)}, {"value", value}});
        if (!reply.ok) state.SkipWithError("écriture refusée");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_GetCache(benchmark::State& state) {
    BenchStore& store = shared_store();
    store.call("db_put_cache", {{"namespace", READ_NAMESPACE}, {"key", "LFPG"},
                                {"value", cached_value(static_cast<std::size_t>(state.range(0)))}});
    for (auto _ : state) {
        auto reply = store.call("db_get_cache", {{"namespace", READ_NAMESPACE}, {"key", "LFPG"}});
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Côte à côte, profil de route de 10 Ko : répartiteur puis ancre, même famille, mêmes clés.
void BM_RouteGet_Dispatcher(benchmark::State& state) {
    BenchStore& store = shared_store();
    store.call("db_put_cache",
               {{"namespace", READ_NAMESPACE}, {"key", "route"}, {"value", route_profile(ROUTE_VALUE_BYTES)}});
    for (auto _ : state) {
        auto reply = store.call("db_get_cache", {{"namespace", READ_NAMESPACE}, {"key", "route"}});
        if (!reply.ok) state.SkipWithError("lecture refusée");
        benchmark::DoNotOptimize(reply);
    }
}

void BM_RouteGet_Sqlite(benchmark::State& state) {
    BenchStore& store = shared_store();
    store.call("db_put_cache",
               {{"namespace", READ_NAMESPACE}, {"key", "route"}, {"value", route_profile(ROUTE_VALUE_BYTES)}});
    RawStatement select(store.database_file(),
                        "SELECT value_json, read_at_ms FROM cache_entries WHERE namespace = ?1 AND key = ?2");
    if (!select.ready()) state.SkipWithError("préparation refusée");
    for (auto _ : state) {
        sqlite3_stmt* stmt = select.get();
        sqlite3_bind_text(stmt, 1, READ_NAMESPACE, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, "route", -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_ROW) state.SkipWithError("ligne absente");
        std::string text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
        benchmark::DoNotOptimize(text);
        sqlite3_reset(stmt);
    }
}

// Le message de la page pour chacune des 1 000 clés, fait avant la mesure : la page le produit,
// pas le programme. /0 : clés du profil déjà dans l'ordre rangé ; /1 : dans l'ordre de la page,
// que le lecteur du pont remet en ordre.
void BM_RoutePut_Dispatcher(benchmark::State& state) {
    BenchStore& store = shared_store();
    const auto value = page_route_profile(ROUTE_VALUE_BYTES, state.range(0) == 1);
    std::vector<std::string> messages;
    for (int k = 0; k < 1000; ++k) {
        messages.push_back(page_message(
            "db_put_cache", {{"namespace", WRITE_NAMESPACE}, {"key", "r" + std::to_string(k)}, {"value", value}}));
    }
    // Le texte rangé est celui que l'ancre écrit.
    store.call_from_page(messages.front());
    const auto stored = persistence::get_cache_text(*store.app.state().get<persistence::AppDb>(), WRITE_NAMESPACE, "r0");
    if (!stored || !*stored || **stored != to_json_text(route_profile(ROUTE_VALUE_BYTES)).value()) {
        state.SkipWithError("texte rangé différent de celui de l'ancre");
    }
    std::size_t n = 0;
    for (auto _ : state) {
        auto reply = store.call_from_page(messages[n++ % messages.size()]);
        if (!reply.ok) state.SkipWithError("écriture refusée");
    }
}

void BM_RoutePut_Sqlite(benchmark::State& state) {
    BenchStore& store = shared_store();
    const std::string text = to_json_text(route_profile(ROUTE_VALUE_BYTES)).value();
    RawStatement upsert(
        store.database_file(),
        "INSERT INTO cache_entries (namespace, key, value_json, updated_at_ms, read_at_ms) VALUES (?1, ?2, ?3, ?4, ?4) "
        "ON CONFLICT(namespace, key) DO UPDATE SET value_json = excluded.value_json, "
        "updated_at_ms = excluded.updated_at_ms, read_at_ms = excluded.read_at_ms");
    if (!upsert.ready()) state.SkipWithError("préparation refusée");
    std::size_t n = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = upsert.get();
        const std::string key = "r" + std::to_string(n++ % 1000);
        sqlite3_bind_text(stmt, 1, WRITE_NAMESPACE, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 4, now_ms());
        if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError("écriture refusée");
        sqlite3_reset(stmt);
    }
}

BENCHMARK(BM_PutCache)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetCache)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteGet_Dispatcher)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteGet_Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoutePut_Dispatcher)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoutePut_Sqlite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

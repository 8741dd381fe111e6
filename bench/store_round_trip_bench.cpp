// Allers-retours db_put_cache / db_get_cache par le vrai répartiteur, sur un vrai fichier SQLite.
// Lancer : build/bench/ventrel_benchmarks

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/command_table.hpp"
#include "commands/dispatch_and_wait.hpp"
#include "persistence/app_db.hpp"
#include "app_context/app_handle.hpp"

namespace {

using namespace ventrel_lib;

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

    commands::CommandReply call(const char* name, nlohmann::json args) {
        commands::CallArguments call_args;
        call_args.object = std::move(args);
        return commands::dispatch_and_wait(command_dispatcher(), app, name, std::move(call_args));
    }
};

nlohmann::json cached_value(std::size_t bytes) { return {{"icao", "LFPG"}, {"payload", std::string(bytes, 'x')}}; }

void BM_PutCache(benchmark::State& state) {
    BenchStore store;
    const auto value = cached_value(static_cast<std::size_t>(state.range(0)));
    std::size_t n = 0;
    for (auto _ : state) {
        auto reply = store.call("db_put_cache", {{"namespace", "ecmwf_route_weather_profile"},
                                                 {"key", "k" + std::to_string(n++ % 1000)}, {"value", value}});
        if (!reply.ok) state.SkipWithError("écriture refusée");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_GetCache(benchmark::State& state) {
    BenchStore store;
    store.call("db_put_cache", {{"namespace", "vac_airfield"}, {"key", "LFPG"},
                                {"value", cached_value(static_cast<std::size_t>(state.range(0)))}});
    for (auto _ : state) {
        auto reply = store.call("db_get_cache", {{"namespace", "vac_airfield"}, {"key", "LFPG"}});
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_PutCache)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetCache)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

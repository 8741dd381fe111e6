// Emprises des pays : construction de la table des régions depuis la table embarquée (l'ancre :
// décompression et lecture du GeoJSON seules), et test d'un point sur la région de la France à côté
// du même test fait directement par Boost.Geometry polygone après polygone (l'ancre).
// Lancer, tours entrelacés :
//   build/bench/ventrel_benchmarks --benchmark_filter=Region --benchmark_repetitions=6
//     --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>

#include <boost/geometry/algorithms/covered_by.hpp>
#include <nlohmann/json.hpp>

#include "oaci_data/country_regions.hpp"

namespace {

using namespace ventrel_lib::oaci_data;

struct Probe {
    const char* label;
    RegionPoint point;
};

// Dans la région ; hors de son rectangle ; dans le rectangle mais hors de la région (golfe du Lion).
const std::array<Probe, 3> FRANCE_PROBES{{
    {"dedans", {2.35, 48.85}},
    {"hors du rectangle", {-30.0, 40.0}},
    {"dans le rectangle, dehors", {4.0, 42.0}},
}};

const CountryRegion& france() {
    static const CountryRegion region = country_region("FR").value();
    return region;
}

void BM_RegionTableBuild(benchmark::State& state) {
    for (auto _ : state) {
        auto table = build_region_table(natural_earth_table_text());
        benchmark::DoNotOptimize(table);
        if (table.empty()) state.SkipWithError("table vide");
    }
}

void BM_RegionTableBuild_ReadOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto document = nlohmann::json::parse(natural_earth_table_text(), nullptr, false);
        benchmark::DoNotOptimize(document);
        if (document.is_discarded()) state.SkipWithError("table illisible");
    }
}

void BM_RegionContainsPoint(benchmark::State& state) {
    const auto& region = france();
    const auto& probe = FRANCE_PROBES.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(probe.label);
    for (auto _ : state) benchmark::DoNotOptimize(region_contains_point(region, probe.point));
}

void BM_RegionContainsPoint_CoveredBy(benchmark::State& state) {
    const auto& region = france();
    const auto& probe = FRANCE_PROBES.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(probe.label);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::ranges::any_of(
            region, [&](const RegionPolygon& polygon) { return boost::geometry::covered_by(probe.point, polygon); }));
    }
}

// Tri des codes d'une tuile par le terrain : deux recherches dans la table par comparaison, sans copie.
void BM_RegionOrderSort(benchmark::State& state) {
    france();
    for (auto _ : state) {
        std::array<std::string_view, 3> codes{"IT", "CH", "FR"};
        std::ranges::sort(codes, compare_by_region({2.35, 48.85}));
        benchmark::DoNotOptimize(codes);
    }
}

}  // namespace

BENCHMARK(BM_RegionTableBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegionTableBuild_ReadOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegionContainsPoint)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RegionContainsPoint_CoveredBy)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RegionOrderSort)->Unit(benchmark::kNanosecond);

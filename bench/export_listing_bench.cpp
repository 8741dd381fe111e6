// Lecture d'une page du listing des exports openAIP de 16 Mio (la plus grande acceptée) : une
// clé faite d'échappements « &amp; » d'un bout à l'autre (le pire cas d'un remplacement en place),
// et une page ordinaire de clés courtes de même taille (l'ancre).
// Lancer, tours entrelacés :
//   build/bench/ventrel_benchmarks --benchmark_filter=ExportListing --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <string>

#include "geojson_data/export_listing.hpp"
#include "geojson_data/source_constants.hpp"

namespace {

using namespace ventrel_lib::geojson_data;

std::string escaped_key_page(std::size_t bytes) {
    std::string page = "<ListBucketResult><Contents><Key>";
    const std::string close = "</Key><Size>1</Size></Contents></ListBucketResult>";
    while (page.size() + 5 + close.size() <= bytes) page += "&amp;";
    return page + close;
}

std::string ordinary_page(std::size_t bytes) {
    std::string page = "<ListBucketResult>";
    const std::string row = "<Contents><Key>fr_asp.geojson</Key><Size>123456</Size></Contents>";
    while (page.size() + row.size() + 19 <= bytes) page += row;
    return page + "</ListBucketResult>";
}

void run(benchmark::State& state, const std::string& page) {
    for (auto _ : state) {
        auto parsed = parse_export_listing(page);
        benchmark::DoNotOptimize(parsed);
        if (parsed.entries.empty()) state.SkipWithError("aucune entrée");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

void BM_ExportListing_Escapes(benchmark::State& state) {
    run(state, escaped_key_page(static_cast<std::size_t>(state.range(0))));
}

void BM_ExportListing_Ordinary(benchmark::State& state) {
    run(state, ordinary_page(static_cast<std::size_t>(state.range(0))));
}

constexpr std::int64_t MIB = 1 << 20;

}  // namespace

BENCHMARK(BM_ExportListing_Escapes)->Arg(MIB)->Arg(4 * MIB)->Arg(static_cast<std::int64_t>(MAX_LISTING_PAGE_BYTES))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportListing_Ordinary)->Arg(static_cast<std::int64_t>(MAX_LISTING_PAGE_BYTES))->Unit(benchmark::kMillisecond);

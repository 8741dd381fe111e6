// Banc de la route /weather-cache contre /oaci-data sur la même archive de 64 Mio déjà en cache :
// plages aléatoires de 16 Kio, 32 connexions tenues ouvertes, le vrai serveur de la boucle locale,
// tours alternés A B A B… Usage : ventrel-weather-cache-bench [tours] [secondes par tour]

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Asio avant Beast : voir runtime/asio.hpp.
#include "runtime/asio.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "oaci_data/data_root.hpp"
#include "peers/weather_peer.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/cache_files.hpp"
#include "weather_cache/weather_constants.hpp"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

// The ull suffix makes the product 64-bit: 67,108,864 bytes. The offsets drawn below and the sizes
// given to the cache functions derive from this value.
constexpr std::uint64_t ARCHIVE_BYTES = 64ull * 1024 * 1024;
constexpr std::uint64_t RANGE_BYTES = 16 * 1024;
constexpr int CONNECTIONS = 32;
const char* const KEY = "bench/archive.pmtiles";

// Réponses 206 complètes reçues pendant `seconds` sur `target`, par 32 connexions.
double requests_per_second(std::uint16_t port, const std::string& target, double seconds) {
    // Shared by the client threads, hence atomic. The final values are read after the joins, so no
    // count is missed.
    std::atomic<std::uint64_t> answered{0};
    std::atomic<bool> failed{false};
    const auto stop_at = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> clients;
    for (int c = 0; c < CONNECTIONS; ++c) {
        // c is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference and stays alive until the joins below.
        clients.emplace_back([&, c] {
            asio::io_context io;
            asio::ip::tcp::socket socket(io);
            socket.connect({asio::ip::make_address("127.0.0.1"), port});
            // Kept outside the loop: a read may take in bytes beyond the current response, and the
            // next read on the same connection must find them.
            boost::beast::flat_buffer buffer;
            // Fixed seed per connection (1 for c = 0, 7920 for c = 1), so both routes and every
            // round draw the same sequence of offsets.
            std::mt19937_64 random(static_cast<std::uint64_t>(c) * 7919u + 1);
            // Both bounds are inclusive. The highest start is 67,092,480, whose range ends on the
            // last byte, 67,108,863; a larger one would give a short body and count as a failure.
            std::uniform_int_distribution<std::uint64_t> first(0, ARCHIVE_BYTES - RANGE_BYTES);
            // The deadline is tested between requests, so a request under way at the end is still
            // finished and counted.
            while (Clock::now() < stop_at) {
                const std::uint64_t start = first(random);
                bhttp::request<bhttp::empty_body> request(bhttp::verb::get, target, 11);
                request.set(bhttp::field::host, "127.0.0.1:14300");
                // The end of an HTTP range is inclusive, hence the -1: start 0 asks for
                // bytes=0-16383.
                request.set(bhttp::field::range,
                            "bytes=" + std::to_string(start) + "-" + std::to_string(start + RANGE_BYTES - 1));
                bhttp::write(socket, request);
                bhttp::response<bhttp::string_body> response;
                bhttp::read(socket, buffer, response);
                if (response.result_int() != 206 || response.body().size() != RANGE_BYTES) {
                    // Stops this client alone. The others run to the deadline, then the check
                    // after the joins ends the program, so no rate is printed from a failed round.
                    failed = true;
                    return;
                }
                ++answered;
            }
        });
    }
    for (auto& client : clients) client.join();
    if (failed) {
        std::cerr << "[banc] réponse inattendue sur " << target << '\n';
        std::exit(1);
    }
    return static_cast<double>(answered) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    ventrel_test::TempDir dir;
    const std::string archive = ventrel_test::fake_archive(ARCHIVE_BYTES);

    // La même archive des deux côtés : fichier de la racine DATA, et entrée complète du cache météo.
    const fs::path data = dir.path() / "data";
    if (auto root = ventrel_lib::oaci_data::init_root(data); !root) {
        std::cerr << "[banc] " << root.error() << '\n';
        return 1;
    }
    std::ofstream(data / "archive.pmtiles", std::ios::binary) << archive;
    auto service = std::make_shared<ventrel_lib::weather_cache::WeatherService>();
    service->base_url = "https://localhost:1/weather/v1";  // jamais jointe : tout est en cache
    service->root = dir.path() / "weather-cache";
    const auto paths = *ventrel_lib::weather_cache::cache_paths(*service->root, KEY);
    auto index = ventrel_lib::weather_cache::CacheIndex::empty(ARCHIVE_BYTES, ventrel_lib::weather_cache::WEATHER_BLOCK_SIZE_BYTES, "\"b\"");
    // The order matters: the data file gets its full length, write_span fills it and works on the
    // same index object, and the index is saved last, once the bytes it describes are written.
    if (!ventrel_lib::weather_cache::create_data_file(paths, ARCHIVE_BYTES).ok() ||
        !ventrel_lib::weather_cache::write_span(paths.data, index, 0, archive).ok() ||
        !ventrel_lib::weather_cache::write_index(paths.index, index).ok()) {
        std::cerr << "[banc] cache météo impossible à remplir\n";
        return 1;
    }

    ventrel_lib::app_context::DataFolders folders;
    folders.data = data;
    ventrel_test::LoopbackServer server(
        ventrel_test::test_router(ventrel_test::unreachable_upstreams(), folders, {}, {}, service));

    double oaci_total = 0;
    double weather_total = 0;
    for (int round = 0; round < rounds; ++round) {
        const double oaci = requests_per_second(server.port(), "/oaci-data/archive.pmtiles", seconds);
        const double weather = requests_per_second(server.port(), std::string("/weather-cache/") + KEY, seconds);
        // Rounds last equally long, so the ratio of these summed rates weighs every round by its
        // requests. With 1000 then 3000 req/s against 900 then 2900, the result is 3800 / 4000, or
        // 95 %.
        oaci_total += oaci;
        weather_total += weather;
        std::cout << "tour " << round + 1 << " : /oaci-data " << static_cast<long>(oaci) << " req/s, /weather-cache "
                  << static_cast<long>(weather) << " req/s (" << static_cast<int>(100 * weather / oaci) << " %)\n";
    }
    std::cout << "ensemble : /weather-cache à " << static_cast<int>(100 * weather_total / oaci_total)
              << " % de /oaci-data\n";
    return 0;
}

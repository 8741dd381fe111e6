// Banc du téléchargement d'un artefact de 200 Mio depuis le pair de distribution : le chemin de
// l'application (client HTTP et sa boucle des transferts, fichier partiel, empreinte à la
// réception, mise en place) côte à côte avec « curl -o » puis « sha256sum » du même fichier,
// tours alternés. Usage : ventrel-distribution-bench [tours] [Mio]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "common/sha256.hpp"
#include "http/http_client.hpp"
#include "oaci_data/artifact_download.hpp"
#include "peers/distribution_peer.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock cannot be set back, so a change of system time during a download never distorts
// the duration.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Coroutine libre : GCC 12 loge mal les arguments temporaires dans la trame d'un lambda à captures.
ventrel_lib::runtime::Task<void> download_into(std::string base, std::string digest, fs::path target,
                                               std::uint64_t size,
                                               std::shared_ptr<std::promise<ventrel_lib::Status>> done) {
    // Parameters are taken by value so that they live in the coroutine frame across the
    // suspension, whatever happens to the caller's strings. Being finished with them here, the
    // coroutine moves them on.
    auto outcome = co_await ventrel_lib::oaci_data::download_artifact(
        ventrel_lib::http::http_client(), std::move(base), "files/big.pmtiles", std::move(digest), std::move(target),
        size, nullptr);
    // Wakes the thread waiting in `application_download`; a failed download travels through the
    // same promise as a `Status`.
    done->set_value(std::move(outcome));
}

ventrel_lib::Status application_download(const std::string& base, const std::string& digest, const fs::path& target,
                                         std::uint64_t size) {
    // A promise can be moved but not copied, so the copying lambda below needs a shared pointer to
    // it.
    auto done = std::make_shared<std::promise<ventrel_lib::Status>>();
    // `[=]` copies the strings behind the reference parameters, so the task holds nothing that
    // belongs to this call.
    ventrel_lib::runtime::spawn([=] { return download_into(base, digest, target, size, done); });
    return done->get_future().get();
}

// Empreinte lue dans la sortie de sha256sum : les 64 premiers caractères.
std::string curl_and_sha256sum(const std::string& url, const fs::path& target) {
    // `-f` turns an HTTP error into a failing exit code, and `&&` then skips `sha256sum`, leaving
    // the pipe without output.
    const std::string command = "curl -s -f -o '" + target.string() + "' '" + url + "' && sha256sum '" +
                                target.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    // Empty on failure, which can never equal the 64 digits expected by `main`, so one comparison
    // there covers both a failed command and wrong bytes.
    return read ? std::string(line).substr(0, 64) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::uint64_t mebibytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
    // 200 MiB gives 200 × 1024 × 1024 = 209,715,200 bytes.
    const std::uint64_t size = mebibytes * 1024 * 1024;
    // Declared before the peer, hence destroyed after it: the store folder outlasts the peer
    // serving it.
    ventrel_test::TempDir temp;
    ventrel_test::DistributionPeer peer(temp.path() / "store");
    const auto source = temp.path() / "store" / "files" / "big.pmtiles";
    fs::create_directories(source.parent_path());
    ventrel_lib::Sha256 hasher;
    {
        // The enclosing block closes the stream, which flushes the file to the system before the
        // first download reads it.
        std::ofstream out(source, std::ios::binary);
        std::string block(1024 * 1024, '\0');
        // A fixed seed yields the same bytes on each run. It must not be zero, since xor and
        // shifts would then produce zeros forever.
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        for (std::uint64_t i = 0; i < mebibytes; ++i) {
            for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(block.data() + at, &state, 8);
            }
            // Hashing the block that is about to be written spares a second read of the file.
            hasher.update(block);
            out << block;
        }
    }
    const std::string digest = ventrel_lib::hex_lower(hasher.finish());
    const std::string url = peer.base_url() + "/files/big.pmtiles";
    std::vector<double> app_times, curl_times;
    for (int round = 0; round < rounds; ++round) {
        const auto app_target = temp.path() / "app" / "big.pmtiles";
        // Clears the previous round's result; on the first round nothing is there, which `remove`
        // does not treat as an error.
        fs::remove(app_target);
        auto start = Clock::now();
        const auto outcome = application_download(peer.base_url(), digest, app_target, size);
        app_times.push_back(seconds_since(start));
        if (!outcome) {
            std::cerr << "application : " << outcome.error() << std::endl;
            return 1;
        }
        const auto curl_target = temp.path() / "curl.pmtiles";
        fs::remove(curl_target);
        start = Clock::now();
        const std::string curl_digest = curl_and_sha256sum(url, curl_target);
        curl_times.push_back(seconds_since(start));
        if (curl_digest != digest) {
            std::cerr << "curl : empreinte différente" << std::endl;
            return 1;
        }
        std::printf("tour %d : application %.3f s, curl -o + sha256sum %.3f s\n", round + 1, app_times.back(),
                    curl_times.back());
    }
    const auto best = [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); };
    const double app = best(app_times);
    const double anchor = best(curl_times);
    const double mib = static_cast<double>(mebibytes);
    // Both sides move the same size, so the throughput ratio is the inverse of the time ratio: 0.5
    // s against 0.4 s for 200 MiB gives 400 and 500 MiB/s, hence 80 %.
    std::printf("meilleurs temps : application %.3f s (%.0f Mio/s), curl + sha256sum %.3f s (%.0f Mio/s), "
                "débit relatif %.0f %%\n",
                app, mib / app, anchor, mib / anchor, 100.0 * anchor / app);
    return 0;
}

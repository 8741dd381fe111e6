// Banc du téléchargement vérifié d'une archive de mise à jour de 100 Mio depuis le pair des mises
// à jour (HTTPS, boucle locale) : le chemin de l'application (client HTTP, archive gardée en
// mémoire, signature minisign vérifiée avec OpenSSL) côte à côte avec « curl -o » puis
// « minisign -V » du même fichier, tours alternés. Usage : ventrel-update-bench [tours] [Mio]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "app_update/update_service.hpp"
#include "app_update/updater.hpp"
#include "http/http_constants.hpp"
#include "peers/test_certificate_authority.hpp"
#include "peers/update_peer.hpp"
#include "runtime/runtime.hpp"
#include "support/minisign_oracle.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The parameters are taken by value so that they live in the coroutine frame. The caller's objects
// may be gone by the time the download resumes after a suspension.
ventrel_lib::runtime::Task<void> download_into(std::shared_ptr<ventrel_lib::app_update::UpdateService> service,
                                               ventrel_lib::app_update::UpdateRecord update,
                                               std::shared_ptr<std::promise<ventrel_lib::Result<std::string>>> done) {
    auto outcome = co_await ventrel_lib::app_update::download_update(*service, update, nullptr);
    done->set_value(std::move(outcome));
}

// Bridges the coroutine to ordinary blocking code: the task is started on the runtime, and this
// thread waits on the future until download_into fulfils the promise. The lambda copies update
// although it arrives as a reference, so the task does not depend on the caller's record.
ventrel_lib::Result<std::string> application_download(std::shared_ptr<ventrel_lib::app_update::UpdateService> service,
                                                      const ventrel_lib::app_update::UpdateRecord& update) {
    auto done = std::make_shared<std::promise<ventrel_lib::Result<std::string>>>();
    ventrel_lib::runtime::spawn([=] { return download_into(service, update, done); });
    return done->get_future().get();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    // Without arguments the bench runs 3 rounds with an archive of 100 MiB.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::size_t mebibytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100;
    if (!ventrel_test::MinisignOracle::available()) {
        std::cerr << "minisign absent (paquet Debian des essais)\n";
        return 1;
    }
    ventrel_test::TempDir temp;
    const fs::path bundle = temp.path() / "autorite.pem";
    // The peer's certificate comes from a test authority, so its certificate is written to a file
    // that the application finds through the environment and curl through --cacert. It has to be
    // in place before the first download.
    std::ofstream(bundle) << ventrel_test::test_authority().certificate_pem();
    ::setenv(ventrel_lib::http::CA_BUNDLE_ENV, bundle.c_str(), 1);

    std::string archive(mebibytes * 1024 * 1024, '\0');
    // A xorshift generator with a fixed start value gives the same bytes on each run. The start
    // value must not be zero, because the generator would then produce nothing but zeros.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    // The size is a whole number of MiB and so a multiple of 8: each MiB takes 131072 steps and no
    // tail is left unfilled.
    for (std::size_t at = 0; at + 8 <= archive.size(); at += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(archive.data() + at, &state, 8);
    }
    ventrel_test::MinisignOracle oracle;
    const std::string signature = oracle.sign(archive, "version:0.35.0");
    ventrel_test::UpdatePeer peer;
    peer.serve_archive("bench.tar.gz", ventrel_test::PeerReply(200, archive));
    const fs::path signature_file = temp.path() / "curl.tar.gz.minisig";
    const fs::path public_key_file = temp.path() / "cle.pub";
    write_file(signature_file, signature);
    write_file(public_key_file, oracle.public_key_text());

    auto service = std::make_shared<ventrel_lib::app_update::UpdateService>();
    service->public_key = oracle.public_key_setting();
    service->current_version = "0.34.3";
    // The record is filled in by hand, so no feed is read and the timing covers the archive alone.
    ventrel_lib::app_update::UpdateRecord update;
    update.version = "0.35.0";
    update.url = peer.archive_url("bench.tar.gz");
    update.signature = signature;

    std::vector<double> app_times, curl_times;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const auto outcome = application_download(service, update);
        app_times.push_back(seconds_since(start));
        // The download has already verified the signature. The size comparison comes after the
        // clock was read and adds nothing to the measured time.
        if (!outcome || outcome->size() != archive.size()) {
            std::cerr << "application : " << (outcome ? "taille différente" : outcome.error()) << std::endl;
            return 1;
        }
        const fs::path target = temp.path() / "curl.tar.gz";
        // Each round makes curl create a new file, and the removal happens before the clock
        // starts. On the first round there is no file yet, which fs::remove accepts.
        fs::remove(target);
        start = Clock::now();
        // With -f an HTTP error makes curl fail, and && then keeps minisign from running, so
        // status covers both steps. The single quotes keep each path one word for the shell.
        const std::string command = "curl -s -f --cacert '" + bundle.string() + "' -o '" + target.string() + "' '" +
                                    update.url + "' && minisign -V -q -p '" + public_key_file.string() + "' -m '" +
                                    target.string() + "' -x '" + signature_file.string() + "'";
        // The time includes starting the shell and both programs.
        const int status = std::system(command.c_str());
        curl_times.push_back(seconds_since(start));
        if (status != 0) {
            std::cerr << "curl -o + minisign -V : échec" << std::endl;
            return 1;
        }
        std::printf("tour %d : application %.3f s, curl -o + minisign -V %.3f s\n", round + 1, app_times.back(),
                    curl_times.back());
    }
    // The shortest time is the one least disturbed by other work on the machine. The list must not
    // be empty, so at least one round is needed.
    const auto best = [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); };
    const double app = best(app_times);
    const double anchor = best(curl_times);
    const double mib = static_cast<double>(mebibytes);
    // The last figure compares throughput: 100 MiB in 0.5 s for the application and 0.4 s for the
    // commands give 200 and 250 Mio/s, hence 80 %. A value above 100 means that the application
    // was faster.
    std::printf("meilleurs temps : application %.3f s (%.0f Mio/s), curl -o + minisign -V %.3f s (%.0f Mio/s), "
                "débit relatif %.0f %%\n",
                app, mib / app, anchor, mib / anchor, 100.0 * anchor / app);
    return 0;
}

#pragma once

// Processus d'un pair lancé par les essais de bout en bout : les signaux d'arrêt bloqués avant
// les fils du pair (qui héritent du masque, seul sigwait les reçoit), la mort du lanceur qui
// arrête le pair, puis l'attente de l'arrêt.

#include <pthread.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "peers/test_certificate_authority.hpp"

namespace ventrel_test {

class PeerProcessSignals {
public:
    PeerProcessSignals() {
        sigemptyset(&stop_signals_);
        sigaddset(&stop_signals_, SIGTERM);
        sigaddset(&stop_signals_, SIGINT);
        sigaddset(&stop_signals_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &stop_signals_, nullptr);
        // Un lanceur tué sans nous arrêter ne laisse pas de pair derrière lui.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    }

    // Jusqu'à SIGTERM, SIGINT, SIGHUP ou la mort du lanceur.
    void wait_for_stop() const {
        int received = 0;
        sigwait(&stop_signals_, &received);
    }

private:
    sigset_t stop_signals_{};
};

// Dossier de travail d'un pair : celui donné en argument, sinon un dossier temporaire à lui, effacé
// à la fin ; le faisceau de l'autorité des tests y est écrit.
class PeerFolder {
public:
    static std::optional<PeerFolder> open(int argc, char** argv, const std::string& temp_prefix) {
        namespace fs = std::filesystem;
        std::error_code error;
        PeerFolder folder;
        if (argc > 1) {
            folder.path_ = argv[1];
            fs::create_directories(folder.path_, error);
        } else {
            std::string pattern = (fs::temp_directory_path(error) / (temp_prefix + "-XXXXXX")).string();
            if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
            folder.path_ = pattern;
            folder.owned_ = true;
        }
        std::ofstream(folder.ca_bundle()) << test_authority().certificate_pem();
        return folder;
    }

    PeerFolder(PeerFolder&& other) noexcept : path_(std::move(other.path_)), owned_(other.owned_) { other.owned_ = false; }
    PeerFolder(const PeerFolder&) = delete;
    PeerFolder& operator=(const PeerFolder&) = delete;
    PeerFolder& operator=(PeerFolder&&) = delete;
    ~PeerFolder() {
        std::error_code error;
        if (owned_) std::filesystem::remove_all(path_, error);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path ca_bundle() const { return path_ / "autorite-des-tests.pem"; }

private:
    PeerFolder() = default;
    std::filesystem::path path_;
    bool owned_ = false;
};

}  // namespace ventrel_test

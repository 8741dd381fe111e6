#pragma once

// Processus d'un pair lancé par les essais de bout en bout : les signaux d'arrêt bloqués avant
// les fils du pair (qui héritent du masque, seul sigwait les reçoit), la mort du lanceur qui
// arrête le pair, puis l'attente de l'arrêt.

#include <pthread.h>
#include <sys/prctl.h>

#include <csignal>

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

}  // namespace ventrel_test

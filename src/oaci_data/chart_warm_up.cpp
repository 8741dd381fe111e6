#include "oaci_data/chart_warm_up.hpp"

#include <openssl/crypto.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/panic.hpp"
#include "oaci_data/country_regions.hpp"
#include "oaci_data/world_relief.hpp"

namespace ventrel_lib::oaci_data {

namespace {

// Jamais détruit : le fil peut lui survivre jusqu'à la fin du processus.
struct DigestDone {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

DigestDone& digest_done() {
    static auto* state = new DigestDone();
    return *state;
}

// Une sortie pendant l'empreinte attend sa fin : le nettoyage d'OpenSSL, qui la suit, ne doit
// pas défaire ce que le fil est en train d'utiliser. La suite du préchauffage n'use pas d'OpenSSL.
void wait_for_digest() {
    auto& state = digest_done();
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.done; });
}

// Les tables des régions coûtent plus d'une seconde de calcul, au moment même où le processus
// web peint sa première image : le fil cède la place, sans être affamé pour autant (une route
// qui attend ces tables attend ce fil). Sous Linux, la gentillesse vaut pour le seul fil appelant.
constexpr int WARM_UP_NICENESS = 10;

void yield_to_start_up() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), WARM_UP_NICENESS); }

}  // namespace

void start_chart_warm_up() {
    // OpenSSL enregistre son nettoyage de sortie à sa première initialisation qui demande quelque
    // chose (sans option, il n'enregistre rien) : l'attente, enregistrée après, passe avant lui.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(wait_for_digest); });
    try {
        std::thread([] {
            world_relief_digest();
            {
                auto& state = digest_done();
                std::lock_guard lock(state.mutex);
                state.done = true;
            }
            digest_done().changed.notify_all();
            // L'empreinte, brève, sert au premier état des cartes demandé par la page : elle
            // passe à la priorité normale, les régions après.
            yield_to_start_up();
            warm_country_regions();
        }).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
}

}  // namespace ventrel_lib::oaci_data

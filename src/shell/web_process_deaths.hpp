#pragma once

// Que faire quand le processus web meurt : recharger la page une fois ; une seconde mort moins
// d'une minute après la précédente montre un message (recharger en boucle figerait la fenêtre).

#include <chrono>
#include <optional>

namespace ventrel_lib::shell {

class WebProcessDeaths {
public:
    using Clock = std::chrono::steady_clock;
    enum class Reaction { Reload, ShowMessage };

    static constexpr std::chrono::seconds REPEAT_WINDOW{60};

    // `now` : l'heure de la mort, donnée par l'appelant (horloge injectée aux essais).
    Reaction on_death(Clock::time_point now);

private:
    std::optional<Clock::time_point> last_reload_;
};

}  // namespace ventrel_lib::shell

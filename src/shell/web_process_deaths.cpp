#include "shell/web_process_deaths.hpp"

namespace ventrel_lib::shell {

WebProcessDeaths::Reaction WebProcessDeaths::on_death(Clock::time_point now) {
    // Compté depuis le dernier rechargement : une page rechargée qui meurt encore aussitôt
    // ne se relèvera pas mieux au rechargement suivant.
    if (last_reload_ && now - *last_reload_ < REPEAT_WINDOW) return Reaction::ShowMessage;
    last_reload_ = now;
    return Reaction::Reload;
}

}  // namespace ventrel_lib::shell

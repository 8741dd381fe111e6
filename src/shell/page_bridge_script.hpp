#pragma once

#include <string>
#include <string_view>

namespace ventrel_lib::shell {

inline constexpr std::string_view BRIDGE_MESSAGE_HANDLER = "ventrel";
inline constexpr std::string_view DRAG_REGION_ATTRIBUTE = "data-ventrel-drag-region";

// Script injecté au début de chaque document de l'application, cadre principal seulement :
// il publie `window.__VENTREL__` (commandes, événements, fenêtre, processus) et gère les zones
// de glissement. `token` authentifie ses messages auprès du côté natif.
std::string page_bridge_script(std::string_view token);

}  // namespace ventrel_lib::shell

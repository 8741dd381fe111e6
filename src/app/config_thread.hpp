#pragma once

#include <cstddef>
#include <functional>

#include "app_context/app_config.hpp"

namespace ventrel_lib {

inline constexpr std::size_t CONFIG_THREAD_STACK_BYTES = 8 * 1024 * 1024;

// Construit la configuration sur un fil à pile de 8 Mio et l'attend. Un fil à part, et non
// l'appelant : la construction du grand enregistrement constant a toujours la même pile, quelle
// que soit celle du fil principal (réglée par le système ou par celui qui lance le programme).
// Fil impossible à créer, ou construction interrompue : le processus se termine avec le code 101.
app_context::AppConfig build_configuration(const std::function<app_context::AppConfig()>& builder = app_context::generated_context);

}  // namespace ventrel_lib

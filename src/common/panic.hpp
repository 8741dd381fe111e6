#pragma once

#include <string_view>

namespace ventrel_lib {

inline constexpr int PANIC_EXIT_CODE = 101;

// Faute irrécupérable du démarrage : une ligne sur le flux d'erreur, fin du processus (code 101).
[[noreturn]] void panic(std::string_view message);

}  // namespace ventrel_lib

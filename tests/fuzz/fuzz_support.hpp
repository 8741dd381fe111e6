#pragma once

// Contrôles des cibles de fuzzing : une invariance rompue arrête le processus avec son texte ;
// libFuzzer garde alors l'entrée fautive.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/utf8.hpp"

namespace ventrel_fuzz {

[[noreturn]] inline void broken(const char* what, std::string_view detail = {}) {
    const auto shown = static_cast<int>(std::min<std::size_t>(detail.size(), 400));
    std::fprintf(stderr, "invariance rompue : %s [%.*s]\n", what, shown, detail.data());
    std::abort();
}

inline void require(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) broken(what, detail);
}

// Un texte d'erreur part vers la page en JSON strict : il doit être de l'UTF-8.
inline void require_utf8(std::string_view text, const char* what) {
    require(ventrel_lib::is_valid_utf8(text), what, text);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace ventrel_fuzz

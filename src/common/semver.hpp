#pragma once

// Version sémantique (MAJEUR.MINEUR.CORRECTIF[-pré][+build]).

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
};

Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace ventrel_lib

namespace ventrel_lib {

// Ordre de préséance des versions sémantiques (métadonnées de construction ignorées) : négatif,
// nul ou positif selon que `a` précède, égale ou suit `b`.
int compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace ventrel_lib

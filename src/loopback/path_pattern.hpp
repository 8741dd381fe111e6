#pragma once

// Motif de chemin d'une route : « /otm/:z/:x/:y », « /weather-cache/*key ».

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ventrel_lib::loopback {

class PathPattern {
public:
    explicit PathPattern(std::string_view pattern);

    // Les captures, encore encodées, quand le chemin correspond ; « :nom » veut un segment non
    // vide, « *nom » un reste non vide (barres obliques comprises).
    std::optional<std::vector<std::string_view>> match(std::string_view path) const;

private:
    enum class Kind { Literal, Segment, Rest };
    struct Part {
        Kind kind;
        std::string literal;
    };
    std::vector<Part> parts_;
};

}  // namespace ventrel_lib::loopback

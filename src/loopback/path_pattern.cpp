/*
 * Compiles a route pattern into a list of parts, then checks request paths against that list. The
 * constructor cuts the pattern at each slash, and match walks the path over the parts from left to
 * right, collecting captures as it goes. Captures are views into the path given to match, so that
 * path must outlive them.
 */
#include "loopback/path_pattern.hpp"

namespace ventrel_lib::loopback {

PathPattern::PathPattern(std::string_view pattern) {
    if (pattern.starts_with('/')) pattern.remove_prefix(1);
    while (!pattern.empty()) {
        const auto slash = pattern.find('/');
        const std::string_view part = pattern.substr(0, slash);
        // The name after « : » or « * » is dropped, as captures are told apart by position only.
        if (part.starts_with(':')) {
            parts_.push_back({Kind::Segment, {}});
        } else if (part.starts_with('*')) {
            parts_.push_back({Kind::Rest, {}});
        } else {
            parts_.push_back({Kind::Literal, std::string(part)});
        }
        pattern = slash == std::string_view::npos ? std::string_view{} : pattern.substr(slash + 1);
    }
}

std::optional<std::vector<std::string_view>> PathPattern::match(std::string_view path) const {
    if (!path.starts_with('/')) return std::nullopt;
    std::string_view rest = path.substr(1);
    std::vector<std::string_view> captures;
    // True once the path's last segment is used: a further part then has nothing to match.
    bool consumed = false;
    for (const Part& part : parts_) {
        if (consumed) return std::nullopt;
        if (part.kind == Kind::Rest) {
            if (rest.empty()) return std::nullopt;
            captures.push_back(rest);
            return captures;
        }
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        // For « /otm/:z », the path « /otm/ » stops here, its second segment being empty.
        if (part.kind == Kind::Literal ? segment != part.literal : segment.empty()) return std::nullopt;
        if (part.kind == Kind::Segment) captures.push_back(segment);
        if (slash == std::string_view::npos) {
            consumed = true;
        } else {
            rest = rest.substr(slash + 1);
        }
    }
    // Path left over: « /otm/3/ » against « /otm/:z » still has its final slash, so it is refused.
    if (!consumed) return std::nullopt;
    return captures;
}

}  // namespace ventrel_lib::loopback

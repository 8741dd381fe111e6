#pragma once

// Cadence des événements de progression d'un téléchargement : le premier morceau, le dernier
// (total atteint) et au plus un entre les deux toutes les 150 ms, quelle que soit la cadence
// des morceaux. L'horloge est injectée pour les essais.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app_update/update_constants.hpp"

namespace ventrel_lib::app_update {

class ProgressThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ProgressThrottle(Clock clock = [] { return std::chrono::steady_clock::now(); },
                              std::chrono::milliseconds interval = PROGRESS_INTERVAL)
        : clock_(std::move(clock)), interval_(interval) {}

    // Un morceau reçu ; vrai si l'événement doit partir maintenant.
    bool should_emit(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
        const auto now = clock_();
        const bool due = !last_ || (total && downloaded >= *total) || now - *last_ >= interval_;
        if (due) last_ = now;
        return due;
    }

private:
    Clock clock_;
    std::chrono::milliseconds interval_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace ventrel_lib::app_update

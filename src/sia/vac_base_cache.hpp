#pragma once

// Base de l'eAIP apprise de SOFIA, gardée six heures. Le verrou n'est tenu que le temps de lire
// ou de remplacer l'entrée, jamais pendant une requête.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "sia/sia_constants.hpp"

namespace ventrel_lib::sia {

class VacBaseCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // L'horloge est injectée par les essais ; par défaut l'horloge monotone.
    explicit VacBaseCache(Clock now = [] { return std::chrono::steady_clock::now(); }) : now_(std::move(now)) {}

    // La base tant que moins de six heures ont passé depuis qu'elle a été gardée.
    std::optional<std::string> fresh_base() const;
    // Remplace l'entrée (jamais vidée) ; le dernier qui écrit l'emporte.
    void store(std::string base);

private:
    struct Entry {
        std::chrono::steady_clock::time_point stored_at;
        std::string base;
    };
    Clock now_;
    mutable std::mutex mutex_;
    std::optional<Entry> entry_;
};

}  // namespace ventrel_lib::sia

#pragma once

// Échec du moteur du cache météo : un message français et sa sorte, que la route et les
// commandes lisent au lieu de chercher un mot dans le texte.

#include <string>
#include <utility>

namespace ventrel_lib::weather_cache {

enum class WeatherFailureKind {
    Unreachable,      // distribution injoignable : 504 sur la route
    RevisionChanged,  // l'archive a changé dans la distribution : l'entrée est supprimée
    Other,
};

struct WeatherFailure {
    WeatherFailure(WeatherFailureKind failure_kind, std::string text) : kind(failure_kind), message(std::move(text)) {}
    // Échec ordinaire (fichiers, statut HTTP, plage incohérente…).
    WeatherFailure(std::string text) : message(std::move(text)) {}  // NOLINT(google-explicit-constructor)

    WeatherFailureKind kind = WeatherFailureKind::Other;
    std::string message;
};

}  // namespace ventrel_lib::weather_cache

#pragma once

// Projection d'un profil avion en colonnes, et relecture d'une ligne en document.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ventrel_lib::persistence {

inline constexpr double DEFAULT_GROUND_SPEED_KT = 120.0;
inline constexpr double DEFAULT_CLIMB_RATE_FPM = 500.0;
inline constexpr double DEFAULT_DESCENT_RATE_FPM = 500.0;
inline constexpr std::int64_t DEFAULT_TICK_INTERVAL_MIN = 1;

struct AircraftColumns {
    std::string id;
    std::string name;
    double ground_speed_kt = DEFAULT_GROUND_SPEED_KT;
    double climb_rate_fpm = DEFAULT_CLIMB_RATE_FPM;
    double descent_rate_fpm = DEFAULT_DESCENT_RATE_FPM;
    double fuel_burn_lph = 0.0;
    double fuel_capacity_l = 0.0;
    std::int64_t tick_interval_min = DEFAULT_TICK_INTERVAL_MIN;
    std::string created_at;
    std::string updated_at;
};

// Ne manque jamais : un membre absent ou d'un autre type prend sa valeur par défaut.
AircraftColumns aircraft_columns_from_json(const nlohmann::json& document, const std::string& fallback_id);
// Le document gardé (son « id » forcé à celui de la ligne), sinon l'objet plat des colonnes.
nlohmann::json aircraft_row_to_json(const AircraftColumns& columns, const std::string& data_json);

}  // namespace ventrel_lib::persistence

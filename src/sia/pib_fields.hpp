#pragma once

// Champs des formulaires d'exposé de SOFIA : liste ordonnée de paires (les doublons « aero[] »,
// « route[] », « alt[] » sont voulus), date de début par défaut et identifiant de la demande.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ventrel_lib::sia {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Maintenant + 300 s, « AAAA-MM-JJTHH:MM:SSZ » ; une horloge d'avant 1970 écrit l'époque même.
std::string default_valid_from(std::chrono::system_clock::time_point now);
std::string default_valid_from();

// Texte à l'allure d'un identifiant version 4, tiré des nanosecondes de l'horloge (secondes
// depuis 1970 et nanosecondes de la seconde ; avant 1970 tout est nul sauf le 4 et le 8).
std::string pseudo_uuid(std::int64_t seconds, std::uint32_t nanoseconds);
std::string pseudo_uuid(std::chrono::system_clock::time_point now);
std::string pseudo_uuid();

// « valid_from », « duration », « traffic », « uuid », « isFromSofia » = « true », dans cet ordre.
FormFields pib_common_fields(std::string_view valid_from, std::string_view duration, std::string_view traffic,
                             std::string_view uuid);

// Ajoute les champs de l'enregistrement de la préparation dans la session.
void save_session_fields(FormFields& fields, std::string_view operation, std::string_view href,
                         std::string_view flight_type, std::string_view route_value);

}  // namespace ventrel_lib::sia

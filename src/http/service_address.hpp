#pragma once

// Adresse de base d'un service extérieur : la valeur intégrée, ou celle de la variable
// d'environnement VENTREL_<SERVICE>_BASE_URL. Le HTTP en clair n'est admis que vers la boucle
// locale (les pairs des tests) ; ailleurs HTTPS est exigé.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::http {

// L'adresse, sans « / » final, si elle est admise ; sinon la raison du refus.
Result<std::string> checked_base_url(std::string_view url);

// La variable si elle est posée et admise ; une variable refusée est dite sur le flux d'erreur
// et l'adresse intégrée reste.
std::string service_base_url(const char* env_name, std::string_view built_in);

}  // namespace ventrel_lib::http

#pragma once

// Trousseau du système vu par l'application : un secret par nom d'entrée. Les jetons du compte
// n'existent nulle part ailleurs hors de la mémoire du processus.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::account {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Crée l'entrée ou remplace son secret.
    virtual Status store(std::string_view entry, std::string_view secret) = 0;
    // Le secret, ou rien quand l'entrée n'existe pas.
    virtual Result<std::optional<std::string>> read(std::string_view entry) = 0;
    // Retirer une entrée absente réussit : l'état voulu est atteint.
    virtual Status remove(std::string_view entry) = 0;
};

// Noms tirés de l'identifiant du compte : un rafraîchissement réécrit les mêmes entrées au lieu
// d'en accumuler, et deux comptes n'écrivent jamais l'un sur l'autre.
std::string access_token_entry(std::string_view user_id);
std::string refresh_token_entry(std::string_view user_id);

}  // namespace ventrel_lib::account

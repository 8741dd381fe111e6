#pragma once

// Trousseau doublé d'une copie en mémoire des secrets déjà lus ou écrits par le processus : une
// commande qui répond sur le fil appelant (« account_status ») y lit les jetons sans jamais
// attendre le trousseau du système. Le trousseau fait foi : chaque lecture passe par lui.

#include <map>
#include <memory>
#include <mutex>

#include "account/credential_store.hpp"

namespace ventrel_lib::account {

class RememberedCredentials final : public CredentialStore {
public:
    explicit RememberedCredentials(std::shared_ptr<CredentialStore> keyring) : keyring_(std::move(keyring)) {}

    Status store(std::string_view entry, std::string_view secret) override;
    Result<std::optional<std::string>> read(std::string_view entry) override;
    Status remove(std::string_view entry) override;

    // Le secret tel que le processus l'a vu en dernier, sans appel au trousseau ; rien pour une
    // entrée pas encore lue (ou absente).
    std::optional<std::string> remembered(std::string_view entry) const;

private:
    void remember(std::string_view entry, std::optional<std::string> secret);

    std::shared_ptr<CredentialStore> keyring_;
    mutable std::mutex mutex_;  // la copie seule, jamais tenu pendant un appel au trousseau
    std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace ventrel_lib::account

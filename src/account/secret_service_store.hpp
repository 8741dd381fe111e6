#pragma once

// Trousseau de l'application : le Secret Service de la session (gnome-keyring, KWallet…) par
// libsecret. Rien n'est contacté avant la première opération.

#include "account/credential_store.hpp"

namespace ventrel_lib::account {

// Schéma des entrées : il les range à part de celles des autres programmes.
inline constexpr const char* SECRET_SCHEMA_NAME = "fr.ventrel.app.Token";
inline constexpr const char* SECRET_ENTRY_ATTRIBUTE = "entry";

class SecretServiceStore final : public CredentialStore {
public:
    Status store(std::string_view entry, std::string_view secret) override;
    Result<std::optional<std::string>> read(std::string_view entry) override;
    Status remove(std::string_view entry) override;
};

}  // namespace ventrel_lib::account

#pragma once

// Trousseau en mémoire pour les tests : les entrées sont lisibles, et un refus peut être imposé.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "account/credential_store.hpp"

namespace ventrel_test {

class MemoryCredentialStore final : public ventrel_lib::account::CredentialStore {
public:
    ventrel_lib::Status store(std::string_view entry, std::string_view secret) override;
    ventrel_lib::Result<std::optional<std::string>> read(std::string_view entry) override;
    ventrel_lib::Status remove(std::string_view entry) override;

    std::map<std::string, std::string> entries() const;
    // Tant qu'il est posé, chaque opération échoue avec ce message.
    void refuse_with(std::optional<std::string> message);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> entries_;
    std::optional<std::string> refusal_;
};

}  // namespace ventrel_test

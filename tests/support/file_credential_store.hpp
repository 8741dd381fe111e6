#pragma once

// Trousseau d'essai dans un fichier JSON, remplacé d'un bloc à chaque écriture : deux processus
// d'essai successifs (un enfant tué, puis l'essai) partagent ainsi la même session.

#include <filesystem>
#include <mutex>

#include "account/credential_store.hpp"

namespace ventrel_test {

class FileCredentialStore final : public ventrel_lib::account::CredentialStore {
public:
    explicit FileCredentialStore(std::filesystem::path file) : file_(std::move(file)) {}

    ventrel_lib::Status store(std::string_view entry, std::string_view secret) override;
    ventrel_lib::Result<std::optional<std::string>> read(std::string_view entry) override;
    ventrel_lib::Status remove(std::string_view entry) override;

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

}  // namespace ventrel_test

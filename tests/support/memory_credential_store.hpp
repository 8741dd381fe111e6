#pragma once

// Trousseau en mémoire pour les tests : les entrées sont lisibles, un refus ou un délai peuvent
// être imposés, et les fils des appels sont notés.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    // Chaque opération attend d'abord ce délai (trousseau lent, ou qui demande un mot de passe).
    void delay_each_call(std::chrono::milliseconds delay);
    // Le fil de chaque opération, dans l'ordre des appels.
    std::vector<std::thread::id> calling_threads() const;
    // Opérations commencées (délai compris), finies ou non.
    std::size_t calls_started() const;
    // Tant qu'il est retenu, chaque opération attend qu'on le relâche (trousseau qui demande un mot
    // de passe) : un essai sait alors qu'elle n'est pas finie, sans mesurer de temps.
    void hold_calls();
    void release_calls();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> entries_;
    std::optional<std::string> refusal_;
    std::chrono::milliseconds delay_{0};
    bool held_ = false;
    std::condition_variable released_;
    std::vector<std::thread::id> threads_;

    // Note le fil et attend le délai, hors du verrou des entrées.
    void enter();
};

}  // namespace ventrel_test

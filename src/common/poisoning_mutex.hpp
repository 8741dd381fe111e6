#pragma once

// Verrou empoisonné par une faute : un détenteur qu'une exception déroule pendant qu'il le tient
// laisse peut-être l'état gardé à moitié modifié ; la prise suivante échoue alors avec le message
// de l'appelant, pour toute la vie du verrou. Une remise en état facultative, appelée à la place
// sous le verrou, peut éviter l'empoisonnement (vrai : l'état gardé est de nouveau cohérent).

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "common/result.hpp"

namespace ventrel_lib {

class PoisoningMutex {
public:
    using Recovery = std::function<bool()>;

    explicit PoisoningMutex(std::string poisoned_message, Recovery recover = {})
        : poisoned_message_(std::move(poisoned_message)), recover_(std::move(recover)) {}
    PoisoningMutex(const PoisoningMutex&) = delete;
    PoisoningMutex& operator=(const PoisoningMutex&) = delete;

    class Guard {
    public:
        Guard(PoisoningMutex& owner, std::unique_lock<std::mutex> lock)
            : owner_(&owner), lock_(std::move(lock)), exceptions_at_start_(std::uncaught_exceptions()) {}
        Guard(Guard&&) = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) owner_->after_fault();
        }

    private:
        PoisoningMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_start_;
    };

    // Attend le verrou ; empoisonné, il est rendu aussitôt et la prise échoue.
    Result<Guard> lock() {
        std::unique_lock held(mutex_);
        if (poisoned_) return fail(poisoned_message_);
        return Guard(*this, std::move(held));
    }

private:
    // Sous le verrou, pendant le déroulement : rien ne doit en sortir par exception.
    void after_fault() noexcept {
        bool recovered = false;
        try {
            recovered = recover_ && recover_();
        } catch (...) {
        }
        if (!recovered) poisoned_ = true;
    }

    std::mutex mutex_;
    bool poisoned_ = false;  // sous le verrou
    const std::string poisoned_message_;
    const Recovery recover_;
};

}  // namespace ventrel_lib

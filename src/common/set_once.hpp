#pragma once

// Valeur de processus posée au plus une fois, puis lue sans verrou.

#include <atomic>
#include <mutex>
#include <optional>

namespace ventrel_lib {

template <class T>
class SetOnce {
public:
    // Pose la valeur si elle ne l'est pas encore ; une seconde pose laisse la première.
    void set(T value) {
        std::call_once(once_, [&] {
            value_.emplace(std::move(value));
            ready_.store(true, std::memory_order_release);
        });
    }

    // nullptr tant que la valeur n'est pas posée.
    const T* get() const {
        return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr;
    }

private:
    std::once_flag once_;
    std::optional<T> value_;
    std::atomic<bool> ready_{false};
};

}  // namespace ventrel_lib

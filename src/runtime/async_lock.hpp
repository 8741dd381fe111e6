#pragma once

// Verrou asynchrone à un seul jeton : une coroutine qui attend ne bloque aucun fil.
// `AsyncLocked<T>` garde une valeur derrière ce verrou.

#include <utility>

#include "runtime/async_semaphore.hpp"

namespace ventrel_lib::runtime {

// Un sémaphore à un seul jeton : même file d'attente, même passage du jeton au suivant.
class AsyncLock : public AsyncSemaphore {
public:
    AsyncLock() : AsyncSemaphore(1) {}
};

template <class T>
class AsyncLocked {
public:
    class Guard {
    public:
        Guard(AsyncLock::Permit permit, T& value) : permit_(std::move(permit)), value_(&value) {}
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        AsyncLock::Permit permit_;
        T* value_;
    };

    AsyncLocked() = default;
    explicit AsyncLocked(T initial) : value_(std::move(initial)) {}

    Task<Guard> lock() {
        auto permit = co_await lock_.acquire();
        co_return Guard(std::move(permit), value_);
    }

private:
    AsyncLock lock_;
    T value_{};
};

}  // namespace ventrel_lib::runtime

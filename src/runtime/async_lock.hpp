#pragma once

// Verrou asynchrone à un seul jeton : une coroutine qui attend ne bloque aucun fil.
// `AsyncLocked<T>` garde une valeur derrière ce verrou.

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/asio.hpp"

namespace ventrel_lib::runtime {

class AsyncLock {
public:
    class Permit {
    public:
        Permit() = default;
        explicit Permit(AsyncLock* owner) : owner_(owner) {}
        Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

        void release() {
            if (owner_ != nullptr) std::exchange(owner_, nullptr)->hand_over();
        }

    private:
        AsyncLock* owner_ = nullptr;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    Task<Permit> acquire() {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this](auto handler) { enqueue(std::move(handler)); }, asio::use_awaitable);
        co_return Permit(this);
    }

private:
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void resume() = 0;
    };

    template <class Handler>
    struct WaiterFor final : Waiter {
        explicit WaiterFor(Handler h) : handler(std::move(h)) {}
        void resume() override {
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, std::move(handler));
        }
        Handler handler;
    };

    template <class Handler>
    void enqueue(Handler handler) {
        auto waiter = std::make_unique<WaiterFor<Handler>>(std::move(handler));
        {
            std::lock_guard guard(mutex_);
            if (held_) {
                waiting_.push_back(std::move(waiter));
                return;
            }
            held_ = true;
        }
        waiter->resume();
    }

    // Le jeton passe directement au premier en attente ; sinon il redevient libre.
    void hand_over() {
        std::unique_ptr<Waiter> next;
        {
            std::lock_guard guard(mutex_);
            if (waiting_.empty()) {
                held_ = false;
                return;
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        next->resume();
    }

    std::mutex mutex_;
    bool held_ = false;
    std::deque<std::unique_ptr<Waiter>> waiting_;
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

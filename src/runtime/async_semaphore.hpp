/*
 * Shares a fixed number of tokens between coroutines. acquire() either takes a free token or
 * queues its completion handler; destroying or releasing a Permit passes the token to the oldest
 * waiter, or back to the counter when nobody waits. Handlers are resumed outside the mutex,
 * through their own executor.
 */
#pragma once

// Sémaphore asynchrone à compteur : au plus `permits` détenteurs, les suivants attendent dans
// l'ordre d'arrivée sans bloquer de fil.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/asio.hpp"

namespace ventrel_lib::runtime {

class AsyncSemaphore {
public:
    // Owns one token, or none when owner_ is null. The pointer is bare, so the semaphore must
    // outlive its permits.
    class Permit {
    public:
        Permit() = default;
        explicit Permit(AsyncSemaphore* owner) : owner_(owner) {}
        Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                // The token already held goes back first; overwriting owner_ would lose it for
                // good.
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

        void release() {
            // owner_ is cleared before the hand-over, so a second release() or the destructor
            // returns nothing twice.
            if (owner_ != nullptr) std::exchange(owner_, nullptr)->hand_over();
        }

    private:
        AsyncSemaphore* owner_ = nullptr;
    };

    explicit AsyncSemaphore(std::size_t permits) : available_(permits) {}
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    Task<Permit> acquire() {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this](auto handler) { enqueue(std::move(handler)); }, asio::use_awaitable);
        co_return Permit(this);
    }

    // A snapshot: the count may have changed by the time the caller reads it.
    std::size_t available() {
        std::lock_guard guard(mutex_);
        return available_;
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
            // Fetched before the handler is moved away. Posting means the waiter never runs inside
            // the call that released the token.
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
            if (available_ == 0) {
                waiting_.push_back(std::move(waiter));
                return;
            }
            --available_;
        }
        waiter->resume();
    }

    // Le jeton rendu passe directement au premier en attente.
    void hand_over() {
        std::unique_ptr<Waiter> next;
        {
            std::lock_guard guard(mutex_);
            if (waiting_.empty()) {
                ++available_;
                return;
            }
            // available_ is left untouched here: with one token and two waiters it stays 0, so a
            // newcomer queues instead of overtaking them.
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        next->resume();
    }

    std::mutex mutex_;
    std::size_t available_;
    // Holds entries only while available_ is 0; mutex_ guards both.
    std::deque<std::unique_ptr<Waiter>> waiting_;
};

}  // namespace ventrel_lib::runtime

/*
 * Passes one value from a Sender to a waiting coroutine through a shared, mutex-guarded state.
 * Whichever side comes first leaves something there: the receiver its handler, or the sender its
 * value. The other side then completes the exchange, and the handler is posted to its own
 * executor.
 */
#pragma once

// Canal à un seul envoi entre tâches : l'émetteur envoie une valeur une fois ; l'attente reçoit
// la valeur, ou rien quand l'émetteur disparaît sans avoir envoyé.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/asio.hpp"

namespace ventrel_lib::runtime {

template <class T>
class OneShot {
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void resume(std::optional<T> value) = 0;
    };

    template <class Handler>
    struct WaiterFor final : Waiter {
        explicit WaiterFor(Handler h) : handler(std::move(h)) {}
        void resume(std::optional<T> value) override {
            // Read before the handler moves into the posted lambda.
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
                std::move(handler)(std::move(value));
            });
        }
        Handler handler;
    };

    struct State {
        std::mutex mutex;
        std::optional<T> value;
        bool finished = false;
        std::unique_ptr<Waiter> waiter;

        void finish(std::optional<T> sent) {
            std::unique_ptr<Waiter> ready;
            {
                std::lock_guard guard(mutex);
                // The first outcome is final; later ones are dropped.
                if (finished) return;
                finished = true;
                value = std::move(sent);
                ready = std::move(waiter);
            }
            // With no waiter yet, the value stays in the state for a later receive().
            if (ready) ready->resume(std::move(value));
        }
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) noexcept = default;
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() {
            // Ends the wait with an empty optional, unless send() has already detached the state.
            if (state_) state_->finish(std::nullopt);
        }
        void send(T value) {
            // Letting go of the state makes a second send() do nothing and keeps the destructor
            // from finishing again.
            if (state_) std::exchange(state_, nullptr)->finish(std::move(value));
        }

    private:
        std::shared_ptr<State> state_;
    };

    OneShot() : state_(std::make_shared<State>()) {}

    // All senders share one state, so the first to send or be destroyed settles the channel. If
    // none is ever created, receive() keeps waiting.
    Sender sender() { return Sender(state_); }

    // Initiation sans capture, l'état passé en argument : GCC 12 détruit deux fois une lambda
    // temporaire à captures dans une expression co_await (ici le pointeur partagé de l'état).
    Task<std::optional<T>> receive() {
        // Keeps the state alive in the coroutine frame during the wait, even if the OneShot goes
        // away once this has started.
        auto shared = state_;
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<T>)>(
            [](auto handler, std::shared_ptr<State> state) {
                auto waiter = std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler));
                std::optional<T> ready;
                {
                    std::lock_guard guard(state->mutex);
                    // Checked under the mutex that finish() takes, so a value sent just before the
                    // waiter registers cannot be missed.
                    if (!state->finished) {
                        state->waiter = std::move(waiter);
                        return;
                    }
                    ready = std::move(state->value);
                }
                waiter->resume(std::move(ready));
            },
            asio::use_awaitable, shared);
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace ventrel_lib::runtime

#pragma once

// Exécution asynchrone du processus : un io_context servi par un groupe de fils
// (commandes « task », serveur local, récepteur UDP) et un groupe séparé pour le travail
// bloquant (fichiers, SQLite, rendu). Les transferts libcurl n'y passent pas : ils ont la boucle
// du client HTTP. Créés au premier usage.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::runtime {

// Fils du groupe bloquant : des lectures et écritures courtes, jamais un transfert réseau.
inline constexpr std::size_t BLOCKING_POOL_THREADS = 16;
// Fils de l'io_context : un seul. Tout travail bloquant part au groupe bloquant, et sur un seul
// processeur la route /oaci-data servait deux fois moins de requêtes avec huit fils (verrou du
// planificateur, réveils croisés) qu'avec un.
inline constexpr std::size_t WORKER_THREADS = 1;

class Runtime {
public:
    static Runtime& shared();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::thread_pool& blocking_pool() { return blocking_; }

private:
    Runtime();

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
    asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
};

// Lance une tâche détachée ; une exception qui s'en échapperait est journalisée, jamais propagée.
void spawn(std::function<Task<void>()> make_task);

namespace detail {
void report_escaped_exception(std::exception_ptr error);

template <class R, class Fn>
auto post_blocking(Fn fn) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<R>)>(
        [](auto handler, Fn work) {
            asio::post(Runtime::shared().blocking_pool(),
                       [handler = std::move(handler), work = std::move(work)]() mutable {
                           std::optional<R> outcome;
                           try {
                               outcome.emplace(work());
                           } catch (...) {
                               report_escaped_exception(std::current_exception());
                           }
                           auto executor = asio::get_associated_executor(handler);
                           asio::dispatch(executor, [handler = std::move(handler),
                                                     outcome = std::move(outcome)]() mutable {
                               std::move(handler)(std::move(outcome));
                           });
                       });
        },
        asio::use_awaitable, std::move(fn));
}
}  // namespace detail

inline constexpr const char* BACKGROUND_TASK_FAILED = "background task failed";

// Exécute `fn` (qui rend un Result) sur le groupe bloquant et reprend la coroutine
// appelante sur son exécuteur. Une faute interne (exception) donne « background task failed ».
template <class Fn>
    requires requires(Fn fn) { fn().ok(); }
auto run_blocking(Fn fn) -> Task<std::invoke_result_t<Fn&>> {
    using R = std::invoke_result_t<Fn&>;
    std::optional<R> outcome = co_await detail::post_blocking<R>(std::move(fn));
    if (!outcome) co_return fail(BACKGROUND_TASK_FAILED);
    co_return std::move(*outcome);
}

}  // namespace ventrel_lib::runtime

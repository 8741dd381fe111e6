/*
 * Runs the process-wide Asio context on a set of worker threads, beside a separate pool for
 * blocking work, and starts detached tasks on it.
 */
#include "runtime/runtime.hpp"

#include <iostream>

namespace ventrel_lib::runtime {

Runtime& Runtime::shared() {
    // Jamais détruit : des tâches détachées peuvent tourner jusqu'à la fin du processus.
    static Runtime* instance = new Runtime();
    return *instance;
}

// Without the work guard, run() would return as soon as the context had nothing to do, and the
// workers would end.
Runtime::Runtime()
    : keep_running_(asio::make_work_guard(io_)), blocking_(BLOCKING_POOL_THREADS) {
    workers_.reserve(WORKER_THREADS);
    for (std::size_t i = 0; i < WORKER_THREADS; ++i) {
        workers_.emplace_back([this] { io_.run(); });
    }
}

Runtime::~Runtime() {
    keep_running_.reset();
    // Queued handlers are abandoned; the workers are joined before io_ is destroyed.
    io_.stop();
    for (auto& worker : workers_) worker.join();
    blocking_.join();
}

void detail::report_escaped_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::cerr << "[runtime] tâche interrompue: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "[runtime] tâche interrompue: exception inconnue\n";
    }
}

void spawn(std::function<Task<void>()> make_task) {
    auto executor = Runtime::shared().executor();
    asio::co_spawn(
        executor,
        [make_task = std::move(make_task)]() -> Task<void> { co_await make_task(); },
        [](std::exception_ptr error) {
            if (error) detail::report_escaped_exception(error);
        });
}

}  // namespace ventrel_lib::runtime

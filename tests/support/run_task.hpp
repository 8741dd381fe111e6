#pragma once

// Une tâche asynchrone lancée sur l'exécution du processus et attendue par le fil de l'essai.

#include <chrono>
#include <functional>
#include <memory>
#include <future>
#include <stdexcept>

#include "runtime/runtime.hpp"

namespace ventrel_test {

// Le résultat passe par une promesse : un Result n'a pas de valeur par défaut.
template <class T>
std::future<T> start_task(std::function<ventrel_lib::runtime::Task<T>()> make_task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    ventrel_lib::runtime::spawn([promise, make = std::move(make_task)]() -> ventrel_lib::runtime::Task<void> {
        auto value = co_await make();
        promise->set_value(std::move(value));
    });
    return future;
}

template <class T>
T await_task(std::future<T> future, std::chrono::seconds limit = std::chrono::seconds(60)) {
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("tâche sans fin");
    return future.get();
}

template <class T>
T run_task(std::function<ventrel_lib::runtime::Task<T>()> make_task) {
    return await_task(start_task<T>(std::move(make_task)));
}

}  // namespace ventrel_test

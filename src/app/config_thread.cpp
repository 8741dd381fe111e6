/*
 * Runs the configuration builder on a thread with its own stack size, waits for it, and moves the
 * result out of a job record shared by the two threads.
 */
#include "app/config_thread.hpp"

#include <pthread.h>

#include <iostream>
#include <optional>

#include "common/panic.hpp"

namespace ventrel_lib {

namespace {

struct ConfigJob {
    const std::function<app_context::AppConfig()>* builder;
    std::optional<app_context::AppConfig> config;
    bool panicked = false;
};

void* context_thread(void* raw) {
    auto* job = static_cast<ConfigJob*>(raw);
    pthread_setname_np(pthread_self(), "context_thread");
    // An exception leaving a thread's entry function would end in std::terminate, so it becomes a
    // flag that the caller reads after the join.
    try {
        job->config.emplace((*job->builder)());
    } catch (...) {
        job->panicked = true;
    }
    return nullptr;
}

}  // namespace

app_context::AppConfig build_configuration(const std::function<app_context::AppConfig()>& builder) {
    ConfigJob job{&builder, std::nullopt, false};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, CONFIG_THREAD_STACK_BYTES);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, context_thread, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) panic("unable to create thread with 8MiB stack");
    // The job lives on this stack frame, so the join must come before reading it or returning.
    pthread_join(thread, nullptr);
    if (job.panicked || !job.config) {
        std::cerr << "la configuration générée de l'application a échoué pendant sa création" << std::endl;
        std::_Exit(PANIC_EXIT_CODE);
    }
    return std::move(*job.config);
}

}  // namespace ventrel_lib

/*
 * Runs coroutines from the test thread and checks the blocking pool, the conversion of exceptions
 * into failures, and the asynchronous lock. A small bridge spawns a task and blocks on a future
 * until its result arrives. The lock test keeps one promise per task instead, so that it can limit
 * its wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/async_lock.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace ventrel_lib;
using runtime::Task;

template <class T>
T run_to_completion(std::function<Task<T>()> make_task) {
    // The promise is shared and make_task is copied into the lambda, so the running coroutine does
    // not depend on this frame. The call blocks its thread without a time limit: use it from a
    // test, not from inside a coroutine.
    auto done = std::make_shared<std::promise<T>>();
    runtime::spawn([done, make_task]() -> Task<void> { done->set_value(co_await make_task()); });
    return done->get_future().get();
}

TEST(RunBlocking, RunsOnTheBlockingPoolAndResumesWithTheResult) {
    const auto caller = std::this_thread::get_id();
    auto outcome = run_to_completion<Result<std::thread::id>>([]() -> Task<Result<std::thread::id>> {
        co_return co_await runtime::run_blocking([]() -> Result<std::thread::id> { return std::this_thread::get_id(); });
    });
    ASSERT_TRUE(outcome.ok());
    EXPECT_NE(*outcome, caller);
}

TEST(RunBlocking, PassesFailuresAndTurnsFaultsIntoBackgroundTaskFailed) {
    auto failed = run_to_completion<Result<int>>([]() -> Task<Result<int>> {
        co_return co_await runtime::run_blocking([]() -> Result<int> { return ventrel_lib::fail("lecture impossible"); });
    });
    EXPECT_EQ(failed.error(), "lecture impossible");

    // Whatever the fault writes to stderr is captured and dropped; only the returned message is
    // checked.
    testing::internal::CaptureStderr();
    auto faulted = run_to_completion<Result<int>>([]() -> Task<Result<int>> {
        co_return co_await runtime::run_blocking([]() -> Result<int> { throw std::runtime_error("faute"); });
    });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(faulted.error(), "background task failed");
}

TEST(AsyncLock, GrantsOneHolderAtATimeWithoutBlockingWorkers) {
    auto guarded = std::make_shared<runtime::AsyncLocked<int>>(0);
    constexpr int TASKS = 50;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::future<void>> finished;
    for (int i = 0; i < TASKS; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        finished.push_back(done->get_future());
        runtime::spawn([guarded, done, &inside, &overlaps]() -> Task<void> {
            auto value = co_await guarded->lock();
            // fetch_add returns the previous count, so anything but 0 means that another task is
            // already inside the lock.
            if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
            // Céder la main en tenant le verrou : les autres doivent attendre sans bloquer de fil.
            runtime::asio::steady_timer pause(co_await runtime::asio::this_coro::executor, std::chrono::milliseconds(1));
            co_await pause.async_wait(runtime::asio::use_awaitable);
            // A plain int, incremented without atomics: reaching 50 at the end depends on the lock
            // alone.
            ++*value;
            inside.fetch_sub(1);
            done->set_value();
        });
    }
    // Waiting for every task also keeps `inside` and `overlaps`, captured by reference, alive
    // while they are used.
    for (auto& f : finished) ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(overlaps.load(), 0);
    auto total = run_to_completion<int>([guarded]() -> Task<int> { co_return *co_await guarded->lock(); });
    EXPECT_EQ(total, TASKS);
}

}  // namespace

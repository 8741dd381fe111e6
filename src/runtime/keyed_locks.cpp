/*
 * Finds or creates the lock of a key under the table's mutex, then waits on it with that mutex
 * free.
 */
#include "runtime/keyed_locks.hpp"

namespace ventrel_lib::runtime {

std::shared_ptr<AsyncLock> KeyedLocks::lock_for(const std::string& key) {
    std::lock_guard guard(mutex_);
    // Must precede locks_[key]: a new slot is empty, counts as expired and would be erased.
    std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = locks_[key];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<AsyncLock>();
        slot = lock;
    }
    return lock;
}

Task<KeyedLocks::Held> KeyedLocks::acquire(const std::string& key) {
    auto lock = lock_for(key);
    auto permit = co_await lock->acquire();
    co_return Held{std::move(lock), std::move(permit)};
}

}  // namespace ventrel_lib::runtime

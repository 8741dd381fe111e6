/*
 * Keeps credentials in memory and lets a test steer the calls: make them fail, slow them down or
 * hold them. store, read and remove first go through enter, which records the call and applies the
 * hold and the delay, and only then take the mutex to do their work.
 */
#include "support/memory_credential_store.hpp"

namespace ventrel_test {

using ventrel_lib::fail;
using ventrel_lib::Result;
using ventrel_lib::Status;

Status MemoryCredentialStore::store(std::string_view entry, std::string_view secret) {
    // Comes before the guard because enter locks the same mutex itself.
    enter();
    std::lock_guard guard(mutex_);
    // Checked after enter, so a refused call is still counted, and a refusal set while the call
    // was held applies to it.
    if (refusal_) return fail(*refusal_);
    entries_.insert_or_assign(std::string(entry), std::string(secret));
    return ventrel_lib::success();
}

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view entry) {
    enter();
    std::lock_guard guard(mutex_);
    if (refusal_) return fail(*refusal_);
    auto found = entries_.find(entry);
    if (found == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
}

Status MemoryCredentialStore::remove(std::string_view entry) {
    enter();
    std::lock_guard guard(mutex_);
    if (refusal_) return fail(*refusal_);
    // Removing an absent entry succeeds.
    if (auto found = entries_.find(entry); found != entries_.end()) entries_.erase(found);
    return ventrel_lib::success();
}

std::map<std::string, std::string> MemoryCredentialStore::entries() const {
    std::lock_guard guard(mutex_);
    return {entries_.begin(), entries_.end()};
}

void MemoryCredentialStore::refuse_with(std::optional<std::string> message) {
    std::lock_guard guard(mutex_);
    refusal_ = std::move(message);
}

void MemoryCredentialStore::delay_each_call(std::chrono::milliseconds delay) {
    std::lock_guard guard(mutex_);
    delay_ = delay;
}

// One identifier per call, in order of entry, repeats included.
std::vector<std::thread::id> MemoryCredentialStore::calling_threads() const {
    std::lock_guard guard(mutex_);
    return threads_;
}

// Held calls count too, so a test can wait for this number to rise before it releases them.
std::size_t MemoryCredentialStore::calls_started() const {
    std::lock_guard guard(mutex_);
    return threads_.size();
}

// Stops calls that reach the wait in enter from now on; those already past it carry on.
void MemoryCredentialStore::hold_calls() {
    std::lock_guard guard(mutex_);
    held_ = true;
}

void MemoryCredentialStore::release_calls() {
    {
        std::lock_guard guard(mutex_);
        held_ = false;
    }
    // Notified after unlocking, so the woken calls can take the mutex at once.
    released_.notify_all();
}

void MemoryCredentialStore::enter() {
    std::chrono::milliseconds delay{0};
    {
        std::unique_lock lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
        // The delay is fixed on entry; a change made while the call is held does not affect it.
        delay = delay_;
        released_.wait(lock, [this] { return !held_; });
    }
    // Sleeps without the mutex, so other calls and the test's own queries are not blocked
    // meanwhile.
    std::this_thread::sleep_for(delay);
}

}  // namespace ventrel_test

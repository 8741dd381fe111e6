/*
 * Passes each operation to the keyring first and updates the in-memory copy only once it has
 * succeeded, so a failed call leaves the copy as it was. remembered looks at that copy alone.
 */
#include "account/remembered_credentials.hpp"

namespace ventrel_lib::account {

Status RememberedCredentials::store(std::string_view entry, std::string_view secret) {
    auto stored = keyring_->store(entry, secret);
    if (stored) remember(entry, std::string(secret));
    return stored;
}

Result<std::optional<std::string>> RememberedCredentials::read(std::string_view entry) {
    auto secret = keyring_->read(entry);
    // A successful read of an absent entry carries nullopt, which also drops a copy left by an
    // earlier read.
    if (secret) remember(entry, *secret);
    return secret;
}

// Un retrait refusé laisse l'entrée au trousseau : la copie la garde aussi.
Status RememberedCredentials::remove(std::string_view entry) {
    auto removed = keyring_->remove(entry);
    if (removed) remember(entry, std::nullopt);
    return removed;
}

std::optional<std::string> RememberedCredentials::remembered(std::string_view entry) const {
    std::lock_guard guard(mutex_);
    auto found = secrets_.find(entry);
    if (found == secrets_.end()) return std::nullopt;
    // Returns a copy made under the lock, since another thread may replace or erase the stored
    // string afterwards.
    return found->second;
}

void RememberedCredentials::remember(std::string_view entry, std::optional<std::string> secret) {
    std::lock_guard guard(mutex_);
    if (secret) {
        secrets_.insert_or_assign(std::string(entry), std::move(*secret));
    } else if (auto found = secrets_.find(entry); found != secrets_.end()) {
        secrets_.erase(found);
    }
}

}  // namespace ventrel_lib::account

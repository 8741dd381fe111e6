/*
 * Keeps one base address with its time of storage and returns a copy until its lifetime is
 * reached, the exact limit already counting as expired.
 */
#include "sia/vac_base_cache.hpp"

namespace ventrel_lib::sia {

std::optional<std::string> VacBaseCache::fresh_base() const {
    const auto now = now_();
    std::lock_guard guard(mutex_);
    if (!entry_ || now - entry_->stored_at >= VAC_BASE_LIFETIME) return std::nullopt;
    return entry_->base;
}

void VacBaseCache::store(std::string base) {
    const auto now = now_();
    std::lock_guard guard(mutex_);
    entry_ = Entry{now, std::move(base)};
}

}  // namespace ventrel_lib::sia

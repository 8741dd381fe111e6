/*
 * Takes the metadata writers' mutex first, then refuses with a fixed error if it is poisoned.
 */
#include "oaci_data/metadata_write_lock.hpp"

namespace ventrel_lib::oaci_data {

Result<MetadataWriteLock::Held> MetadataWriteLock::lock() {
    std::unique_lock guard(mutex_);
    if (poisoned_) return fail(METADATA_LOCK_POISONED);
    return Held(*this, std::move(guard));
}

}  // namespace ventrel_lib::oaci_data

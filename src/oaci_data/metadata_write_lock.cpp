#include "oaci_data/metadata_write_lock.hpp"

namespace ventrel_lib::oaci_data {

MetadataWriteLock METADATA_WRITE_LOCK;

}  // namespace ventrel_lib::oaci_data

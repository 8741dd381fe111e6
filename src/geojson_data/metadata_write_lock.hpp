#pragma once

// Verrou des écrivains de « metadata.json » des données aéronautiques : chaque
// lecture-modification-écriture le tient de sa lecture jusqu'après son écriture. Distinct de
// celui des métadonnées OACI ; quand les deux sont pris, celui-ci d'abord.

#include "common/poisoning_mutex.hpp"

namespace ventrel_lib::geojson_data {

inline constexpr const char* METADATA_LOCK_POISONED = "verrou metadata DATA empoisonné";

class MetadataWriteLock : public PoisoningMutex {
public:
    MetadataWriteLock() : PoisoningMutex(METADATA_LOCK_POISONED) {}
};

}  // namespace ventrel_lib::geojson_data

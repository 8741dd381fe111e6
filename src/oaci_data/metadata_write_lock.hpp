#pragma once

// Verrou des écrivains de « oaci-data.json » : chaque lecture-modification-écriture le tient de
// sa lecture jusqu'après son écriture. Une opération qui se termine anormalement (une exception
// la déroule) en le tenant le déclare empoisonné pour toute la vie du processus. Un seul par
// processus, tenu par les dossiers de l'application (DataFolders).

#include "common/poisoning_mutex.hpp"

namespace ventrel_lib::oaci_data {

inline constexpr const char* METADATA_LOCK_POISONED = "verrou metadata OACI empoisonné";

class MetadataWriteLock : public PoisoningMutex {
public:
    using Held = Guard;

    MetadataWriteLock() : PoisoningMutex(METADATA_LOCK_POISONED) {}
};

}  // namespace ventrel_lib::oaci_data

#pragma once

// Constantes des mises à jour de l'application.

#include <chrono>
#include <cstddef>

namespace ventrel_lib::app_update {

// Origine du flux (le chemin du modèle de la configuration s'y ajoute), clé publique et dossier
// d'installation : réglages d'essai. La clé et le dossier ne sont pris que pour un flux de la
// boucle locale : une clé posée dans l'environnement ne fait jamais accepter une archive venue
// d'ailleurs.
inline constexpr const char* UPDATE_BASE_URL_ENV = "VENTREL_UPDATE_BASE_URL";
inline constexpr const char* UPDATE_PUBLIC_KEY_ENV = "VENTREL_UPDATE_PUBLIC_KEY";
inline constexpr const char* UPDATE_INSTALL_DIR_ENV = "VENTREL_UPDATE_INSTALL_DIR";

inline constexpr const char* UPDATE_TARGET = "linux";
#if defined(__x86_64__)
inline constexpr const char* UPDATE_ARCH = "x86_64";
#elif defined(__aarch64__)
inline constexpr const char* UPDATE_ARCH = "aarch64";
#else
#error "architecture sans mises à jour"
#endif

inline constexpr std::chrono::seconds CHECK_TIMEOUT{20};
inline constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{900};
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{150};
inline constexpr const char* PROGRESS_EVENT = "app-update://progress";

// Un flux tient en quelques Kio ; une archive de l'application en quelques dizaines de Mio.
inline constexpr std::size_t MAX_FEED_BYTES = 1024u * 1024u;
inline constexpr std::size_t MAX_ARCHIVE_BYTES = 256u * 1024u * 1024u;
// Contenu décompressé de l'archive, et nombre de ses entrées.
inline constexpr std::size_t MAX_UNPACKED_BYTES = 1024u * 1024u * 1024u;
inline constexpr std::size_t MAX_ARCHIVE_ENTRIES = 10000;

// Le binaire que l'archive doit porter à sa racine, et que le redémarrage relance.
inline constexpr const char* APPLICATION_BINARY = "ventrel";

}  // namespace ventrel_lib::app_update

#pragma once

// Réglages du serveur HTTP de la boucle locale.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ventrel_lib::loopback {

inline constexpr std::string_view LISTEN_HOST = "127.0.0.1";
inline constexpr std::uint16_t LOOPBACK_PORT = 14300;
inline constexpr std::string_view LOOPBACK_LOG_TAG = "[tile proxy]";

// Seule la mise en attente des PDF lit un corps de requête, jusqu'à 256 Mio.
inline constexpr std::uint64_t PDF_STAGING_BODY_LIMIT_BYTES = 268'435'456;
// Tampon de lecture d'un corps de requête : chaque lecture sur la connexion en prend autant.
inline constexpr std::size_t BODY_READ_BUFFER_BYTES = 256 * 1024;
// Après un refus rendu avant la fin du corps, ce qui arrive encore est lu et jeté, jusqu'à cette
// taille (de quoi finir d'envoyer un PDF refusé), par morceaux.
inline constexpr std::uint64_t UNREAD_BODY_DISCARD_LIMIT_BYTES = 2 * PDF_STAGING_BODY_LIMIT_BYTES;
inline constexpr std::size_t DISCARD_PIECE_BYTES = 65536;
// Une requête Overpass voyage dans la cible : l'en-tête admet bien plus que la valeur habituelle.
inline constexpr std::uint32_t REQUEST_HEADER_LIMIT_BYTES = 1u << 20;
// Un corps tiré d'un fichier est lu par morceaux de cette taille ; jusqu'à FILE_PIECES_PER_WRITE
// morceaux partent par une seule écriture sur la connexion.
inline constexpr std::size_t FILE_PIECE_BYTES = 4096;
inline constexpr std::size_t FILE_PIECES_PER_WRITE = 16;

inline constexpr std::string_view TEXT_PLAIN_UTF8 = "text/plain; charset=utf-8";
inline constexpr std::string_view ORIGIN_REFUSED = "origine refusée";
inline constexpr std::string_view FEATURE_UNAVAILABLE = "fonctionnalité non disponible";
inline constexpr std::string_view BIND_FAILURE = "impossible de démarrer le proxy de tuiles";

// Pause après un échec d'acceptation (plus de descripteurs, par exemple), pour ne pas tourner à vide.
inline constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{100};

}  // namespace ventrel_lib::loopback

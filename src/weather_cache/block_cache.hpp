#pragma once

// Moteur du cache météo : rend présente une plage d'archive en ne demandant à la distribution
// que les blocs de 64 Kio absents, par requêtes d'au plus 4 Mio, et garde le cache sous sa limite.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "runtime/asio.hpp"
#include "weather_cache/cache_index.hpp"
#include "weather_cache/weather_failure.hpp"
#include "weather_cache/weather_service.hpp"

namespace ventrel_lib::weather_cache {

struct Span {
    std::uint64_t offset;
    std::uint64_t length;
    bool operator==(const Span&) const = default;
};

// Les plages à demander pour les blocs absents de `first` à `last` (octets compris), coupées à
// `largest` octets, dans l'ordre.
std::vector<Span> missing_spans(const CacheIndex& index, std::uint64_t first, std::uint64_t last, std::uint64_t largest);

// Octets `start` à `end` (compris ; jusqu'à la fin sans `end`) présents dans le cache ; rend l'index
// enregistré. La clé a passé sanitized_key. Les appels d'une même clé passent l'un après l'autre :
// une plage déjà demandée par un autre est trouvée présente, sans seconde requête.
runtime::Task<Result<CacheIndex, WeatherFailure>> ensure_weather_range(const WeatherService& service,
                                                                        const std::string& key, std::uint64_t start,
                                                                        std::optional<std::uint64_t> end);

struct CacheEntry {
    std::filesystem::path data;
    std::uint64_t cached_bytes = 0;
    std::int64_t modified_s = 0;  // 0 : illisible, compté comme l'époque
    std::int64_t modified_ns = 0;
};

// Tous les NAME.bin sous `directory`, la taille lue dans l'index voisin (à défaut la longueur).
std::vector<CacheEntry> collect_entries(const std::filesystem::path& directory);

// Au-delà de `limit`, supprime les entrées les moins récemment lues jusqu'à 80 % de la limite ;
// rend le nombre d'entrées supprimées.
std::size_t prune_cache(const std::filesystem::path& root, std::uint64_t limit);

}  // namespace ventrel_lib::weather_cache

#pragma once

// Fichiers d'une entrée du cache météo : lecture de l'index, publication par renommage,
// écriture et lecture d'une plage du fichier de données creux. Tout ici est bloquant : les
// appelants passent par le groupe bloquant (load_index le fait lui-même).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "runtime/asio.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/cache_index.hpp"

namespace ventrel_lib::weather_cache {

struct LoadedIndex {
    CacheIndex index;
};

// L'index, ou rien quand un des deux fichiers manque, ne se lit pas, ne se décode pas, ou que la
// longueur du fichier de données n'est pas `total`. Ne supprime jamais rien.
std::optional<LoadedIndex> load_index_now(const CachePaths& paths);
runtime::Task<std::optional<CacheIndex>> load_index(CachePaths paths);

// NAME.idx.part puis renommage sur NAME.idx (fichier 0o600).
Status write_index(const std::filesystem::path& index_path, const CacheIndex& index);

// Dossier de l'entrée (0o700) et fichier de données (0o600, sans troncature) porté à `total`.
Status create_data_file(const CachePaths& paths, std::uint64_t total);

// Écrit les octets à `offset` dans le fichier existant, puis marque dans `index` les blocs
// couverts en entier ; rien n'est marqué sur un échec.
Status write_span(const std::filesystem::path& data_path, CacheIndex& index, std::uint64_t offset,
                  std::string_view bytes);

// Octets `start` à `end` compris (1 octet quand end < start).
Result<std::string> read_span(const std::filesystem::path& data_path, std::uint64_t start, std::uint64_t end);

// Index puis données ; les échecs sont ignorés.
void remove_entry(const CachePaths& paths);

}  // namespace ventrel_lib::weather_cache

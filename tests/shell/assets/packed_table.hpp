#pragma once

#include <deque>
#include <string>
#include <vector>

#include "shell/assets/asset_table.hpp"

namespace ventrel_test {

struct PageFile {
    std::string key;
    std::string bytes;
};

// Petite table en mémoire, compressée et empreinte comme le fait embed-assets ; elle tient les
// octets que la table désigne.
class PackedTable {
public:
    explicit PackedTable(const std::vector<PageFile>& files);
    PackedTable(const PackedTable&) = delete;
    PackedTable& operator=(const PackedTable&) = delete;
    const ventrel_lib::shell::AssetTable& table() const { return table_; }

private:
    std::deque<std::string> storage_;
    ventrel_lib::shell::AssetTable table_;
};

// Octets Brotli d'un texte (échec du test si la compression échoue).
std::string brotli(std::string_view bytes);

}  // namespace ventrel_test

#pragma once

// Liste du seau des exports openAIP (ListObjectsV2), lue page après page par simple recherche de
// texte : les objets « {cc}_{clé}.geojson » de tous les pays, avec leur taille publiée.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "runtime/asio.hpp"

namespace ventrel_lib::geojson_data {

struct ExportEntry {
    std::string key;  // telle que listée, échappements XML retirés
    std::optional<std::uint64_t> size;

    bool operator==(const ExportEntry&) const = default;
};

// Le contenu du premier élément `tag`, échappements XML nommés retirés (« &amp; » en dernier) ;
// les références numériques restent, rien n'est rogné.
std::optional<std::string> xml_unescape(std::string_view text, std::string_view tag);

struct ExportListingPage {
    std::vector<ExportEntry> entries;
    // Seulement quand « IsTruncated » vaut exactement « true ».
    std::optional<std::string> continuation_token;
};

// Ne refuse rien : un morceau « <Contents> » sans « Key » ne donne rien, une taille illisible
// est absente.
ExportListingPage parse_export_listing(std::string_view body);

// Au plus 60 pages ; seules restent les clés de fichiers de calque. `bucket_url` sans « / » final.
runtime::Task<Result<std::vector<ExportEntry>>> fetch_export_listing(const http::HttpClient& client,
                                                                     std::string bucket_url);

}  // namespace ventrel_lib::geojson_data

#pragma once

// Liste des SUP AIP en vigueur publiée par le site du SIA : une page HTML lue par marqueurs fixes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ventrel_lib::sia {

struct SupAipItem {
    std::uint32_t seq = 0;   // jamais 0
    std::uint32_t year = 0;  // 2000 à 2099
    std::string number;      // « 123/25 »
    std::string title;
    std::string validFrom;
    std::string validTo;
    bool ifr = false;
    bool vfr = false;
    bool airac = false;
    std::string url;  // adresse https du PDF

    bool operator==(const SupAipItem&) const = default;
};

// Les membres sous leurs noms, dans l'ordre de la structure.
nlohmann::ordered_json supaip_item_json(const SupAipItem& item);

// « 123/25 » : seq sur 3 chiffres, année modulo 100 sur 2.
std::string supaip_number(std::uint32_t seq, std::uint32_t year);

// Une année de moins de 100 est lue 2000 + année.
std::uint32_t full_supaip_year(std::uint32_t year);

// Les morceaux de la page qui suivent chaque marqueur de ligne, dans l'ordre.
std::vector<std::string_view> collect_list_rows(std::string_view page);

// Un morceau lu comme supplément, ou rien quand une marque manque ou ne se lit pas.
std::optional<SupAipItem> parse_list_row(std::string_view piece);

// Les lignes lues de la page, dans leur ordre.
std::vector<SupAipItem> parse_list_page(std::string_view page);

}  // namespace ventrel_lib::sia

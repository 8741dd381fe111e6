#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace ventrel_lib::sia {

inline constexpr std::string_view SUPAIP_LIST_PATH = "/documents/supaip/aip/id/6";
// Liste relue au plus toutes les 3 heures ; texte d'un document extrait au plus une fois par jour.
inline constexpr std::chrono::seconds LIST_CACHE_TTL{10'800};
inline constexpr std::chrono::seconds TEXT_CACHE_TTL{86'400};
// Un supplément absent d'une liste encore fraîche la fait relire, au plus une fois par minute.
inline constexpr std::chrono::seconds LIST_REFRESH_FOR_MISSING_INTERVAL{60};
inline constexpr std::size_t MAX_SUPAIP_PDF_BYTES = 31'457'280;  // 30 Mio
// La page de liste tient en quelques centaines de kilo-octets.
inline constexpr std::size_t MAX_SUPAIP_LIST_BYTES = 8 * 1024 * 1024;

}  // namespace ventrel_lib::sia

#pragma once

// Limites de la mise en attente des PDF de la page et textes de ses réponses.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace ventrel_lib::pdf_staging {

// Un PDF attendu plus longtemps est oublié : la page l'a produit pour l'enregistrer aussitôt.
inline constexpr std::chrono::seconds STAGED_PDF_LIFETIME{600};
// Au plus quatre PDF en mémoire (jusqu'à 256 Mio chacun) ; les plus anciens cèdent la place.
inline constexpr std::size_t STAGED_PDF_LIMIT = 4;

inline constexpr std::string_view PDF_MAGIC = "%PDF-";
inline constexpr std::string_view PDF_EXPECTED = "PDF attendu";
inline constexpr std::string_view STAGED_PDF_MISSING = "PDF introuvable ou expiré : relancez la génération.";

inline constexpr const char* PDF_FILTER_NAME = "PDF";
inline constexpr const char* PDF_EXTENSION = "pdf";

}  // namespace ventrel_lib::pdf_staging

#pragma once

// Texte d'un PDF, lu par notre extracteur (ventrel-pdf-text, poppler) dans un processus enfant :
// un document hostile coûte une réponse d'erreur, jamais l'application.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::sia {

inline constexpr const char* PDF_TEXT_PROGRAM = "ventrel-pdf-text";

// Codes de sortie de l'extracteur : 0 le texte sur stdout, PDF_TEXT_REFUSED le refus de poppler
// (une ligne sur stderr).
inline constexpr int PDF_TEXT_REFUSED = 3;
// « --limites OCTETS SECONDES » : RLIMIT_AS et RLIMIT_CPU que l'extracteur se pose avant de lire.
inline constexpr const char* PDF_TEXT_LIMITS_FLAG = "--limites";

struct PdfTextLimits {
    std::chrono::milliseconds wall_time{30'000};  // attente du parent, puis SIGKILL
    unsigned cpu_seconds = 30;                    // RLIMIT_CPU de l'enfant
    std::size_t address_space_bytes = std::size_t{1} << 30;  // RLIMIT_AS de l'enfant
    std::size_t max_text_bytes = 16 * 1024 * 1024;           // sortie lue au plus
};

// L'extracteur installé à côté du programme qui tourne (/proc/self/exe).
std::filesystem::path pdf_text_program_beside_executable();

// Bloquant : à lancer sur le groupe bloquant. Le texte tel que l'extracteur le rend, ou
// « Lecture du PDF impossible … ».
Result<std::string> extract_pdf_text(std::string_view pdf_bytes, const std::filesystem::path& program,
                                     const PdfTextLimits& limits = {});

}  // namespace ventrel_lib::sia

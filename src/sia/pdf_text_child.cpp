// ventrel-pdf-text : le PDF sur l'entrée standard, son texte en UTF-8 sur la sortie (pages séparées
// par un saut de page). Un refus de poppler : une ligne sur stderr et le code PDF_TEXT_REFUSED.
// Lancé par extract_pdf_text avec ses limites de mémoire et de temps.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "sia/pdf_text.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZED 1
#endif
#endif

namespace {

[[noreturn]] void refuse(const std::string& reason) {
    std::fputs(reason.c_str(), stderr);
    std::fputc('\n', stderr);
    std::exit(ventrel_lib::sia::PDF_TEXT_REFUSED);
}

// Garde le dernier message de poppler : il dit pourquoi un document est refusé.
void keep_last_message(const std::string& message, void* closure) { *static_cast<std::string*>(closure) = message; }

int extract(std::string& last_message) {
    std::vector<char> bytes{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) refuse("document trop volumineux");
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document) refuse(last_message.empty() ? "document illisible" : "document illisible (" + last_message + ")");
    if (document->is_locked()) refuse("document protégé par un mot de passe");
    const int pages = document->pages();
    if (pages <= 0) refuse("aucune page lisible dans le document");
    int read = 0;
    std::string text;
    for (int index = 0; index < pages; ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (page) {
            const auto utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
            // poppler clôt déjà chaque page d'un saut de page, comme pdftotext.
            text.append(utf8.data(), utf8.size());
            ++read;
        } else {
            text.push_back('\f');
        }
    }
    // Un arbre des pages cassé (boucle, imbrication) annonce des pages qu'aucun nœud ne donne.
    if (read == 0) refuse("aucune page lisible dans le document");
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Limites posées avant toute lecture : un document hostile ne dépasse ni la mémoire ni le calcul.
void apply_limits(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], ventrel_lib::sia::PDF_TEXT_LIMITS_FLAG) != 0) {
        refuse("usage : ventrel-pdf-text --limites OCTETS SECONDES");
    }
    const rlim_t memory = std::strtoull(argv[2], nullptr, 10);
    const rlim_t cpu = std::strtoull(argv[3], nullptr, 10);
    const rlimit memory_limit{memory, memory};
    const rlimit cpu_limit{cpu, cpu + 1};
    if (memory == 0 || cpu == 0 || setrlimit(RLIMIT_CPU, &cpu_limit) != 0) {
        refuse("limites de l'extracteur impossibles à poser");
    }
    // L'assainisseur d'adresses réserve des téraoctets d'ombre : sous lui, la limite d'adresses
    // refuserait tout ; seuls le calcul et le délai bornent alors l'extracteur.
#if !defined(ADDRESS_SANITIZED)
    if (setrlimit(RLIMIT_AS, &memory_limit) != 0) refuse("limites de l'extracteur impossibles à poser");
#else
    (void)memory_limit;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    apply_limits(argc, argv);
    std::ios::sync_with_stdio(false);
    std::string last_message;
    poppler::set_debug_error_function(&keep_last_message, &last_message);
    try {
        return extract(last_message);
    } catch (const std::bad_alloc&) {
        refuse("mémoire insuffisante pour ce document");
    } catch (const std::exception& error) {
        refuse(std::string("erreur de l'extracteur (") + error.what() + ")");
    }
}

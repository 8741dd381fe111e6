// make-supaip-pdf SEQ YEAR PAGES SORTIE : écrit un SUP AIP de démonstration (banc, essais à la main).

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "pdf-fixture/pdf_writer.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage : make-supaip-pdf SEQ ANNÉE PAGES SORTIE\n";
        return 2;
    }
    const auto seq = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const auto year = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const auto pages = static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10));
    std::ofstream out(argv[4], std::ios::binary);
    out << ventrel_tools::text_pdf(ventrel_tools::supaip_demo_pages(seq, year, pages));
    return out.good() ? 0 : 1;
}

#pragma once

// Petit écrivain de PDF pour les essais et le banc : des pages de texte (Helvetica, WinAnsi, donc
// les accents du français), et des documents hostiles construits exprès.

#include <cstddef>
#include <string>
#include <vector>

namespace ventrel_tools {

using PdfPageLines = std::vector<std::string>;  // lignes en UTF-8

// Un PDF valide : une page par entrée, ses lignes de haut en bas.
std::string text_pdf(const std::vector<PdfPageLines>& pages);

// Les lignes d'un SUP AIP de démonstration de `page_count` pages (zones, coordonnées, horaires).
std::vector<PdfPageLines> supaip_demo_pages(unsigned seq, unsigned year, std::size_t page_count);

// Arbre des pages qui se contient lui-même (/Kids d'un nœud renvoie à son parent).
std::string page_tree_loop_pdf();
// Table des références dont /Prev renvoie à elle-même.
std::string xref_prev_loop_pdf();
// Tableaux imbriqués sur `depth` niveaux dans le dictionnaire de la page.
std::string deep_nesting_pdf(std::size_t depth);
// Flux de contenu compressé qui s'inflate en `inflated_bytes` octets d'opérateurs de texte.
std::string flate_bomb_pdf(std::size_t inflated_bytes);

}  // namespace ventrel_tools

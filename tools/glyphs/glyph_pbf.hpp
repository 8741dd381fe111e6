#pragma once

// Fichier de plage de glyphes du moteur de rendu de la carte (protobuf) : un message `glyphs`
// dont l'entrée `stacks` nomme la pile de polices et la plage, et porte les glyphes.
//
//   glyphs    { repeated fontstack stacks = 1; }
//   fontstack { string name = 1; string range = 2; repeated glyph glyphs = 3; }
//   glyph     { uint32 id = 1; bytes bitmap = 2; uint32 width = 3; uint32 height = 4;
//               sint32 left = 5; sint32 top = 6; uint32 advance = 7; }

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ventrel_tools {

struct Glyph {
    std::uint32_t id = 0;    // point de code
    std::string bitmap;      // champ de distance, marge comprise ; vide pour un glyphe sans tracé
    std::uint32_t width = 0;   // sans la marge
    std::uint32_t height = 0;  // sans la marge
    std::int32_t left = 0;     // de l'origine au bord gauche du tracé
    std::int32_t top = 0;      // du haut de l'em au haut du tracé (négatif vers le bas)
    std::uint32_t advance = 0;
};

std::string encode_glyph_range(std::string_view stack, std::string_view range, const std::vector<Glyph>& glyphs);

}  // namespace ventrel_tools

#pragma once

// Texte JSON compact écrit sans bâtir d'arbre : celui que to_json_text(parse_json_text(texte))
// donnerait, octet pour octet. La lecture ne prend que des cas sûrs, tous acceptés par la lecture
// stricte ; au moindre doute (échappement rare, nombre au-delà de 64 bits, « -0 », clé répétée ou
// échappée, imbrication profonde, faute de syntaxe), rien : l'arbre décide, fautes comprises.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ventrel_lib {

// Une valeur entière, des blancs autour seulement.
std::optional<std::string> compact_json_text(std::string_view text);

// Le membre `inner` de l'objet membre `outer` d'un objet JSON, par exemple « value » dans
// « args » d'un message du pont, à sa place dans le texte.
struct CompactMember {
    // Octets du texte occupés par la valeur : [begin, end).
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string compact;
};

// Rien quand le texte entier n'est pas dans les cas sûrs, quand le membre manque ou quand
// `outer` ou `inner` est répété (le dernier l'emporterait).
std::optional<CompactMember> compact_json_member(std::string_view text, std::string_view outer, std::string_view inner);

}  // namespace ventrel_lib

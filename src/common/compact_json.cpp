#include "common/compact_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.hpp"
#include "common/utf8.hpp"

namespace ventrel_lib {

namespace {

// Bien en deçà de la limite de la lecture stricte : plus profond, l'arbre dit ce qu'il en est.
constexpr std::size_t MAX_COMPACT_DEPTH = MAX_JSON_DEPTH / 2;
// Jusqu'à 18 chiffres, un entier tient dans 64 bits et s'écrit tel quel ; au-delà il peut
// devenir un double.
constexpr std::size_t MAX_PLAIN_INTEGER_DIGITS = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : c - 'a' + 10; }

// ASCII imprimable hors guillemet et barre oblique inverse : recopié tel quel, sans autre examen.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();
bool is_plain(unsigned char c) { return PLAIN[c]; }

// Un caractère de contrôle que l'écriture compacte échappe en \u00XX (et non \b, \t, \n, \f, \r).
bool is_written_as_u_escape(int code) {
    return code < 0x20 && code != 0x08 && code != 0x09 && code != 0x0A && code != 0x0C && code != 0x0D;
}

// Chaque fonction rend false au premier doute : faute de syntaxe ou cas laissé à l'arbre.
// Avec `out` nul, le texte est seulement vérifié.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::size_t position() const { return pos_; }

    void skip_blanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    bool take(char expected) {
        skip_blanks();
        if (pos_ >= text_.size() || text_[pos_] != expected) return false;
        ++pos_;
        return true;
    }

    bool peek_is(char expected) {
        skip_blanks();
        return pos_ < text_.size() && text_[pos_] == expected;
    }

    bool at_end() {
        skip_blanks();
        return pos_ == text_.size();
    }

    // Clé sans échappement : ses octets sont alors ceux qu'elle désigne, et se comparent tels quels.
    bool key(std::string_view& read) {
        if (!take('"')) return false;
        const std::size_t first = pos_;
        while (skip_plain()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                read = text_.substr(first, pos_ - first);
                ++pos_;
                return true;
            }
            if (c < 0x80 || !skip_character()) return false;
        }
        return false;
    }

    bool value(std::string* out, std::size_t depth) {
        skip_blanks();
        if (pos_ >= text_.size()) return false;
        switch (text_[pos_]) {
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"':
                return string(out);
            case 't':
                return literal(out, "true");
            case 'f':
                return literal(out, "false");
            case 'n':
                return literal(out, "null");
            default:
                return number(out);
        }
    }

private:
    struct Member {
        std::string_view key;
        // Place de « "clé":valeur » dans le texte écrit.
        std::size_t begin;
        std::size_t end;
    };

    // Passe l'ASCII ordinaire d'un texte ; false à la fin du texte.
    bool skip_plain() {
        while (pos_ < text_.size() && is_plain(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        return pos_ < text_.size();
    }

    // Une suite UTF-8 bien formée (la lecture stricte refuse les autres).
    bool skip_character() {
        const std::size_t length = utf8_sequence_length(text_, pos_);
        pos_ += length;
        return length != 0;
    }

    bool literal(std::string* out, std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        if (out != nullptr) out->append(word);
        return true;
    }

    // Les échappements que l'écriture compacte produit elle-même ; « \/ », « \u00e9 », « \u00E9 »…
    // se lisent, mais s'écriraient autrement : l'arbre s'en charge.
    bool string(std::string* out) {
        const std::size_t first = pos_++;
        while (skip_plain()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                if (out != nullptr) out->append(text_.substr(first, pos_ - first));
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                if (!skip_character()) return false;
                continue;
            }
            if (pos_ + 1 >= text_.size()) return false;
            const char escaped = text_[pos_ + 1];
            if (escaped == '"' || escaped == '\\' || escaped == 'b' || escaped == 'f' || escaped == 'n' ||
                escaped == 'r' || escaped == 't') {
                pos_ += 2;
                continue;
            }
            if (escaped != 'u' || pos_ + 6 > text_.size()) return false;
            const std::string_view hex = text_.substr(pos_ + 2, 4);
            if (hex[0] != '0' || hex[1] != '0' || !is_lower_hex(hex[2]) || !is_lower_hex(hex[3])) return false;
            if (!is_written_as_u_escape(hex_value(hex[2]) * 16 + hex_value(hex[3]))) return false;
            pos_ += 6;
        }
        return false;
    }

    // Entier de 18 chiffres au plus : écrit tel quel, sauf « -0 » qui se lit comme un entier signé
    // et s'écrit « 0 ». Décimal ou exposant : la valeur, lue au plus près comme par la lecture
    // stricte, est écrite par le formateur de la bibliothèque JSON, celui de l'écriture compacte.
    bool number(std::string* out) {
        const std::size_t first = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        const std::size_t digits = pos_;
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
        if (text_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        const std::size_t integer_digits = pos_ - digits;
        bool is_integer = true;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            is_integer = false;
            if (++pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            is_integer = false;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        const std::string_view token = text_.substr(first, pos_ - first);
        if (is_integer) {
            if (integer_digits > MAX_PLAIN_INTEGER_DIGITS || token == "-0") return false;
            if (out != nullptr) out->append(token);
            return true;
        }
        double parsed = 0;
        const auto [end, fault] = std::from_chars(token.data(), token.data() + token.size(), parsed);
        // Hors des doubles finis (« 1e400 »), la lecture stricte et celle-ci divergent : l'arbre.
        if (fault != std::errc() || end != token.data() + token.size() || !std::isfinite(parsed)) return false;
        if (out != nullptr) {
            char written[64];
            const char* last = nlohmann::detail::to_chars(written, written + sizeof written, parsed);
            out->append(written, static_cast<std::size_t>(last - written));
        }
        return true;
    }

    bool array(std::string* out, std::size_t depth) {
        if (depth >= MAX_COMPACT_DEPTH) return false;
        ++pos_;
        if (out != nullptr) out->push_back('[');
        if (take(']')) {
            if (out != nullptr) out->push_back(']');
            return true;
        }
        while (true) {
            if (!value(out, depth)) return false;
            if (take(']')) break;
            if (!take(',')) return false;
            if (out != nullptr) out->push_back(',');
        }
        if (out != nullptr) out->push_back(']');
        return true;
    }

    // Membres écrits dans l'ordre du texte, puis remis dans l'ordre des octets des clés s'il le faut.
    bool object(std::string* out, std::size_t depth) {
        if (depth >= MAX_COMPACT_DEPTH) return false;
        ++pos_;
        const std::size_t open = out != nullptr ? out->size() : 0;
        if (out != nullptr) out->push_back('{');
        if (take('}')) {
            if (out != nullptr) out->push_back('}');
            return true;
        }
        const std::size_t base = members_.size();
        bool sorted = true;
        while (true) {
            std::string_view read;
            if (!key(read) || !take(':')) return false;
            if (out == nullptr) {
                if (!value(nullptr, depth)) return false;
            } else {
                if (members_.size() > base) {
                    const int order = read.compare(members_.back().key);
                    // Clé répétée : le dernier l'emporterait, l'arbre le sait.
                    if (order == 0) return false;
                    if (order < 0) sorted = false;
                    out->push_back(',');
                }
                const std::size_t begin = out->size();
                out->push_back('"');
                out->append(read);
                out->append("\":");
                if (!value(out, depth)) return false;
                members_.push_back({read, begin, out->size()});
            }
            if (take('}')) break;
            if (!take(',')) return false;
        }
        if (out == nullptr) return true;
        if (!sorted && !reorder(*out, open, base)) return false;
        members_.resize(base);
        out->push_back('}');
        return true;
    }

    bool reorder(std::string& out, std::size_t open, std::size_t base) {
        const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
        std::sort(first, members_.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
        if (std::adjacent_find(first, members_.end(), [](const Member& a, const Member& b) {
                return a.key == b.key;
            }) != members_.end()) {
            return false;
        }
        scratch_.assign(out, open + 1);
        out.resize(open + 1);
        for (auto member = first; member != members_.end(); ++member) {
            if (member != first) out.push_back(',');
            out.append(scratch_, member->begin - open - 1, member->end - member->begin);
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    // Pile des membres des objets ouverts, partagée par tous les niveaux.
    std::vector<Member> members_;
    // Membres d'un objet à remettre en ordre, le temps de les recopier.
    std::string scratch_;
};

}  // namespace

std::optional<std::string> compact_json_text(std::string_view text) {
    Scanner scanner(text);
    std::string out;
    out.reserve(text.size());
    if (!scanner.value(&out, 0) || !scanner.at_end()) return std::nullopt;
    return out;
}

std::optional<CompactMember> compact_json_member(std::string_view text, std::string_view outer,
                                                 std::string_view inner) {
    Scanner scanner(text);
    std::optional<CompactMember> found;
    bool outer_seen = false;
    if (!scanner.take('{')) return std::nullopt;
    if (!scanner.take('}')) {
        while (true) {
            std::string_view key;
            if (!scanner.key(key) || !scanner.take(':')) return std::nullopt;
            if (key != outer || !scanner.peek_is('{')) {
                if (key == outer && outer_seen) return std::nullopt;
                outer_seen = outer_seen || key == outer;
                if (!scanner.value(nullptr, 1)) return std::nullopt;
            } else {
                if (outer_seen) return std::nullopt;
                outer_seen = true;
                scanner.take('{');
                if (!scanner.take('}')) {
                    while (true) {
                        std::string_view member;
                        if (!scanner.key(member) || !scanner.take(':')) return std::nullopt;
                        if (member != inner) {
                            if (!scanner.value(nullptr, 2)) return std::nullopt;
                        } else {
                            if (found) return std::nullopt;
                            scanner.skip_blanks();
                            found.emplace();
                            found->begin = scanner.position();
                            found->compact.reserve(text.size());
                            if (!scanner.value(&found->compact, 2)) return std::nullopt;
                            found->end = scanner.position();
                        }
                        if (scanner.take('}')) break;
                        if (!scanner.take(',')) return std::nullopt;
                    }
                }
            }
            if (scanner.take('}')) break;
            if (!scanner.take(',')) return std::nullopt;
        }
    }
    if (!scanner.at_end()) return std::nullopt;
    return found;
}

}  // namespace ventrel_lib

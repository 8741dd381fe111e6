#include "common/json_text.hpp"

#include "common/utf8.hpp"

#include <optional>
#include <type_traits>
#include <vector>

namespace ventrel_lib {

namespace {

using json = nlohmann::json;

// Construit l'arbre comme le lecteur standard et, sur demande, relève les membres répétés d'un
// objet (un ensemble de clés et un pointeur par objet : le coût d'une lecture qui n'en veut pas).
class TrackingSax {
public:
    TrackingSax(json& result, bool track) : dom_(result, false), track_(track) {}

    bool null() { return value_seen() && dom_.null(); }
    bool boolean(bool v) { return value_seen() && dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return value_seen() && dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value_seen() && dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return value_seen() && dom_.number_float(v, s); }
    bool string(json::string_t& v) { return value_seen() && dom_.string(v); }
    bool binary(json::binary_t& v) { return value_seen() && dom_.binary(v); }

    bool start_object(std::size_t n) {
        if (track_) open(true);
        return dom_.start_object(n);
    }
    bool key(json::string_t& k) {
        if (!track_) return dom_.key(k);
        Container& top = stack_.back();
        if (!top.keys.insert(k).second) repeated_.insert(top.pointer + "/" + json_pointer_token(k));
        top.last_key = k;
        return dom_.key(k);
    }
    bool end_object() {
        if (track_) stack_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (track_) open(false);
        return dom_.start_array(n);
    }
    bool end_array() {
        if (track_) stack_.pop_back();
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        error_position_ = position;
        error_text_ = e.what();
        return false;
    }

    std::set<std::string> take_repeated() { return std::move(repeated_); }
    std::size_t error_position() const { return error_position_; }
    const std::string& error_text() const { return error_text_; }

private:
    struct Container {
        bool is_object;
        std::string pointer;
        std::set<std::string> keys;
        std::string last_key;
        std::size_t index = 0;
    };

    // Pointeur JSON (RFC 6901) de l'élément qui commence.
    std::string child_pointer() {
        if (stack_.empty()) return "";
        Container& parent = stack_.back();
        if (!parent.is_object) return parent.pointer + "/" + std::to_string(parent.index++);
        return parent.pointer + "/" + json_pointer_token(parent.last_key);
    }

    void open(bool is_object) {
        std::string pointer = child_pointer();
        stack_.push_back(Container{is_object, std::move(pointer), {}, {}, 0});
    }

    bool value_seen() {
        if (track_ && !stack_.empty() && !stack_.back().is_object) ++stack_.back().index;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    const bool track_;
    std::vector<Container> stack_;
    std::set<std::string> repeated_;
    std::size_t error_position_ = 0;
    std::string error_text_;
};

// Position (1 = premier octet) où l'imbrication atteint la limite, hors des chaînes.
std::optional<std::size_t> depth_limit_position(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth >= MAX_JSON_DEPTH) return i + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

std::string at_line_column(std::string_view text, std::size_t position) {
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < position && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Texte de la faute, sans le préfixe « [json.exception…] » ni « syntax error while parsing… ».
std::string fault_text(const std::string& what) {
    // « unexpected end of input » contient « expected end of input » : l'ordre compte.
    if (what.find("unexpected end of input") != std::string::npos) return "EOF while parsing a value";
    if (what.find("expected end of input") != std::string::npos) return "trailing characters";
    std::string text = what;
    if (const auto bracket = text.find("] "); text.starts_with("[json.exception") && bracket != std::string::npos) {
        text = text.substr(bracket + 2);
    }
    if (const auto dash = text.find(" - "); dash != std::string::npos) text = text.substr(dash + 3);
    // La faute cite les derniers octets lus (« last read: … ») : venus du dehors, ils ne sont pas
    // forcément de l'UTF-8, et un message doit pouvoir s'écrire en JSON strict.
    return repair_utf8(text);
}

struct SyntaxError {
    std::string fault;
    std::size_t position;
};

// `repeated` nul : les membres répétés ne sont pas relevés.
std::optional<SyntaxError> run_parser(std::string_view text, json& value, std::set<std::string>* repeated) {
    TrackingSax sax(value, repeated != nullptr);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    if (parsed) {
        if (repeated != nullptr) *repeated = sax.take_repeated();
        return std::nullopt;
    }
    const std::string fault = fault_text(sax.error_text());
    // À la fin du texte, la colonne compte tout ce qui a été lu de la dernière ligne.
    const std::size_t position = fault.starts_with("EOF") ? text.size() : sax.error_position();
    return SyntaxError{fault, position};
}

}  // namespace

std::string json_pointer_token(std::string_view key) {
    std::string escaped;
    for (char c : key) {
        if (c == '~') {
            escaped += "~0";
        } else if (c == '/') {
            escaped += "~1";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

namespace {

template <class Read>
Result<Read> parse_checked(std::string_view text, bool track) {
    if (const auto limit = depth_limit_position(text)) {
        // Une faute de syntaxe avant la limite l'emporte, comme dans une lecture pas à pas.
        json ignored;
        const auto before = run_parser(text.substr(0, *limit - 1), ignored, nullptr);
        if (before && !before->fault.starts_with("EOF")) return fail(before->fault + at_line_column(text, before->position));
        return fail("recursion limit exceeded" + at_line_column(text, *limit));
    }
    JsonDocument document;
    if (const auto error = run_parser(text, document.value, track ? &document.repeated_members : nullptr)) {
        return fail(error->fault + at_line_column(text, error->position));
    }
    if constexpr (std::is_same_v<Read, JsonDocument>) {
        return document;
    } else {
        return std::move(document.value);
    }
}

}  // namespace

Result<JsonDocument> parse_json_document(std::string_view text) { return parse_checked<JsonDocument>(text, true); }

// Sans relevé des membres répétés : ni ensemble de clés ni pointeur par objet.
Result<nlohmann::json> parse_json_text(std::string_view text) { return parse_checked<nlohmann::json>(text, false); }

Result<std::string> to_json_text(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const json::exception& e) {
        return fail(fault_text(e.what()));
    }
}

}  // namespace ventrel_lib

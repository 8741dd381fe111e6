#pragma once

// Lecture des enregistrements JSON du programme : indulgente pour les clés qu'un enregistrement
// ne liste pas (ignorées à tous les niveaux, même répétées), stricte pour les clés listées
// (répétition refusée, type exact, entiers non signés dans leur largeur, null refusé sauf
// là où l'enregistrement l'admet).

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace ventrel_lib {

// Valeur JSON dont les objets gardent chaque membre dans l'ordre du texte, doublons compris.
// `value` porte le scalaire ; pour un objet ou un tableau il vaut {} ou [] et le contenu est
// dans `members` ou `elements`.
// Membre nommé plutôt que std::pair : clang 14 refuse une paire dont le second type est
// encore incomplet.
struct JsonMember;
struct JsonTree {
    nlohmann::json value;
    std::vector<JsonMember> members;
    std::vector<JsonTree> elements;
};
struct JsonMember {
    std::string key;
    JsonTree value;
};

// Une seule valeur, entourée au plus d'espaces, tabulations et fins de ligne.
Result<JsonTree> parse_json_tree(std::string_view text);

// Lit une valeur placée au pointeur JSON `where` (« /world/pmtiles ») ; la faute nomme la place.
using ValueReader = std::function<Status(const JsonTree& node, const std::string& where)>;

struct RecordField {
    std::string_view key;
    bool required;
    ValueReader read;
};

inline RecordField required_field(std::string_view key, ValueReader read) { return {key, true, std::move(read)}; }
// Absent : le membre garde sa valeur par défaut.
inline RecordField optional_field(std::string_view key, ValueReader read) { return {key, false, std::move(read)}; }

// Objet enregistrement : chaque clé listée lue une fois au plus, les autres sautées.
Status read_record(const JsonTree& node, const std::string& where, std::initializer_list<RecordField> fields);

std::string member_place(const std::string& where, std::string_view key);
// « {message} at {where} ».
Failure<std::string> value_fault(std::string message, const std::string& where);
Failure<std::string> type_fault(const JsonTree& node, std::string_view expected, const std::string& where);

ValueReader text_into(std::string& out);
ValueReader unsigned_into(std::uint64_t& out, std::uint64_t max);

// Entier non signé dans la largeur de T.
template <std::unsigned_integral T>
ValueReader unsigned_into(T& out) {
    return [&out](const JsonTree& node, const std::string& where) -> Status {
        std::uint64_t wide = 0;
        if (auto read = unsigned_into(wide, std::numeric_limits<T>::max())(node, where); !read) return read;
        out = static_cast<T>(wide);
        return success();
    };
}

// Lecteur d'une valeur : ce qu'il en tire, ou la faute.
template <class T>
using Reader = Result<T> (*)(const JsonTree& node, const std::string& where);

template <class T>
ValueReader value_into(T& out, Reader<T> read) {
    return [&out, read](const JsonTree& node, const std::string& where) -> Status {
        auto value = read(node, where);
        if (!value) return value.failure();
        out = std::move(value).value();
        return success();
    };
}

// null vaut absent.
template <class T>
ValueReader nullable_into(std::optional<T>& out, Reader<T> read) {
    return [&out, read](const JsonTree& node, const std::string& where) -> Status {
        if (node.value.is_null()) {
            out.reset();
            return success();
        }
        auto value = read(node, where);
        if (!value) return value.failure();
        out = std::move(value).value();
        return success();
    };
}

template <class T>
ValueReader list_into(std::vector<T>& out, Reader<T> read) {
    return [&out, read](const JsonTree& node, const std::string& where) -> Status {
        if (!node.value.is_array()) return type_fault(node, "an array", where);
        out.clear();
        for (std::size_t i = 0; i < node.elements.size(); ++i) {
            auto element = read(node.elements[i], where + "/" + std::to_string(i));
            if (!element) return element.failure();
            out.push_back(std::move(element).value());
        }
        return success();
    };
}

// Table indexée par les clés de l'objet ; une clé répétée garde la dernière valeur.
template <class T>
ValueReader map_into(std::unordered_map<std::string, T>& out, Reader<T> read) {
    return [&out, read](const JsonTree& node, const std::string& where) -> Status {
        if (!node.value.is_object()) return type_fault(node, "an object", where);
        out.clear();
        for (const auto& [key, member] : node.members) {
            auto value = read(member, member_place(where, key));
            if (!value) return value.failure();
            out.insert_or_assign(key, std::move(value).value());
        }
        return success();
    };
}

Result<std::string> read_text(const JsonTree& node, const std::string& where);
Result<bool> read_boolean(const JsonTree& node, const std::string& where);
// Entier non signé de 64 bits.
Result<std::uint64_t> read_unsigned64(const JsonTree& node, const std::string& where);
// Tout nombre JSON, entier ou non.
Result<double> read_number(const JsonTree& node, const std::string& where);

}  // namespace ventrel_lib

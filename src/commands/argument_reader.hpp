#pragma once

// Lecture des arguments d'une commande d'après sa table de descripteurs : chaque clé est
// convertie dans son type, la première erreur arrête l'appel avec le texte du répartiteur.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "commands/command_call.hpp"

namespace ventrel_lib::commands {

enum class ArgType {
    Text,
    Boolean,
    OptionalBoolean,
    OptionalText,
    OptionalInteger,
    OptionalScope,
    TextList,
    JsonValue,
    // Valeur JSON quelconque, voulue en texte compact : celui du pont quand il l'a écrit.
    JsonText,
    JsonList,
    Record,
};

// Valide un enregistrement nommé ; rend le texte de non-concordance en cas d'échec.
using RecordReader = Status (*)(const nlohmann::json& value);

struct ArgSpec {
    std::string_view key;
    ArgType type;
    std::string_view record_name = {};
    RecordReader record_reader = nullptr;
};

// Portée d'une mise à jour de données : un membre absent vaut true.
struct UpdateScope {
    bool data = true;
    bool map = true;
};

// Valeur d'un argument JsonText : son texte compact quand l'appel le portait, sinon l'arbre de
// l'appel (outils, essais), que le gestionnaire écrit lui-même.
struct CompactJson {
    std::optional<std::string> text;
    nlohmann::json tree;
};

using ArgValue = std::variant<std::string, bool, std::optional<bool>, std::optional<std::string>,
                              std::optional<std::uint64_t>, std::optional<UpdateScope>, std::vector<std::string>,
                              nlohmann::json, CompactJson>;

class CommandArgs {
public:
    void set(std::string_view key, ArgValue value) { values_.insert_or_assign(key, std::move(value)); }

    const std::string& text(std::string_view key) const { return get<std::string>(key); }
    bool boolean(std::string_view key) const { return get<bool>(key); }
    std::optional<bool> optional_boolean(std::string_view key) const { return get<std::optional<bool>>(key); }
    const std::optional<std::string>& optional_text(std::string_view key) const {
        return get<std::optional<std::string>>(key);
    }
    std::optional<std::uint64_t> optional_integer(std::string_view key) const {
        return get<std::optional<std::uint64_t>>(key);
    }
    std::optional<UpdateScope> optional_scope(std::string_view key) const {
        return get<std::optional<UpdateScope>>(key);
    }
    const std::vector<std::string>& text_list(std::string_view key) const {
        return get<std::vector<std::string>>(key);
    }
    // Valeur JSON, liste de valeurs JSON ou enregistrement.
    const nlohmann::json& json(std::string_view key) const { return get<nlohmann::json>(key); }
    const CompactJson& compact_json(std::string_view key) const { return get<CompactJson>(key); }

private:
    template <class T>
    const T& get(std::string_view key) const {
        return std::get<T>(values_.at(key));
    }
    std::map<std::string_view, ArgValue> values_;
};

// Lit les clés dans l'ordre de la table ; l'échec porte le texte complet
// « invalid args `{key}` for command `{command}`: {detail} ». Les valeurs JSON gardées telles
// quelles (valeur, liste, enregistrement) sont déplacées hors de `call`.
Result<CommandArgs> read_arguments(std::string_view command, std::span<const ArgSpec> specs,
                                   CallArguments& call);

// Texte de non-concordance du lecteur JSON : ce qu'il a trouvé, ce qu'il attendait.
std::string type_mismatch(const nlohmann::json& found, std::string_view expected);

}  // namespace ventrel_lib::commands

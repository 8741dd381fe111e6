#pragma once

// Un appel de commande tel que la coquille le remet au répartiteur.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "app_context/app_handle.hpp"

namespace ventrel_lib::commands {

// Réponse : une valeur JSON (succès) ou la valeur de rejet (texte, ou enregistrement d'erreur
// de compte).
struct CommandReply {
    bool ok = true;
    nlohmann::json value;
};

using ReplyChannel = std::function<void(CommandReply)>;

struct CallArguments {
    enum class Kind { Json, Bytes };
    Kind kind = Kind::Json;
    // L'objet des arguments ; null quand l'appel n'en porte pas.
    nlohmann::json object;
    // Pointeurs JSON des membres donnés deux fois (le dernier l'emporte dans `object`).
    std::set<std::string> repeated_members;
    // Le membre « value » déjà écrit en texte compact (celui de to_json_text) par le lecteur du
    // pont, sans arbre : `object` n'a alors pas ce membre. Le lecteur des arguments le remet en
    // arbre pour qui ne veut pas du texte.
    std::optional<std::string> compact_value;
};

inline constexpr std::string_view COMPACT_VALUE_MEMBER = "value";

// Lit le texte JSON des arguments en notant les membres répétés.
Result<CallArguments> parse_call_arguments(std::string_view text);

struct CommandCall {
    std::string name;
    CallArguments args;
    ReplyChannel reply;
    app_context::AppHandle app;
};

using CommandResult = Result<nlohmann::json, nlohmann::json>;

}  // namespace ventrel_lib::commands

#pragma once

// Lecture d'un enregistrement de la page par le lecteur des arguments : un objet (membres par
// nom, les autres ignorés) ou un tableau des valeurs dans l'ordre des membres, avec les textes
// d'erreur du lecteur JSON.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace ventrel_lib::commands {

enum class MemberKind { Text, Number, Boolean, Any };

struct StructMember {
    const char* name;
    MemberKind kind;
    bool required;
};

// Une valeur par membre, dans l'ordre donné ; nullptr pour un membre facultatif absent.
Result<std::vector<const nlohmann::json*>> read_struct_members(const nlohmann::json& value, std::string_view struct_name,
                                                              std::span<const StructMember> members);

}  // namespace ventrel_lib::commands

#pragma once

// Réponses des commandes du magasin : null pour une écriture, la valeur pour une lecture.

#include "common/result.hpp"
#include "commands/command_call.hpp"

namespace ventrel_lib::persistence {

inline commands::CommandResult reply_null(const Status& status) {
    if (!status) return fail(status.error());
    return nlohmann::json(nullptr);
}

template <class Json>
commands::CommandResult reply_value(Result<Json> value) {
    if (!value) return fail(value.error());
    return nlohmann::json(std::move(value).value());
}

}  // namespace ventrel_lib::persistence

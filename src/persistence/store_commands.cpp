#include "persistence/store_commands.hpp"

#include "commands/json_text_reply.hpp"
#include "persistence/cache_store.hpp"
#include "persistence/command_replies.hpp"
#include "persistence/healthcheck.hpp"

namespace ventrel_lib::persistence {

commands::CommandResult db_healthcheck(commands::CommandContext& context) {
    return reply_value(healthcheck(*context.db));
}

commands::CommandResult db_get_cache(commands::CommandContext& context) {
    // Le texte rangé part tel quel : il est déjà le JSON compact que la page reçoit.
    auto text = get_cache_text(*context.db, context.args.text("namespace"), context.args.text("key"));
    if (!text) return fail(text.error());
    if (!*text) return nlohmann::json(nullptr);
    return commands::json_text_reply(**text);
}

commands::CommandResult db_put_cache(commands::CommandContext& context) {
    const auto& name = context.args.text("namespace");
    const auto& key = context.args.text("key");
    // Venue du pont, la valeur est déjà le texte rangé ; d'un outil, c'est un arbre à écrire.
    const auto& value = context.args.compact_json("value");
    if (value.text) return reply_null(put_cache_text(*context.db, name, key, *value.text));
    return reply_null(put_cache(*context.db, name, key, value.tree));
}

commands::CommandResult db_delete_cache_namespace(commands::CommandContext& context) {
    return reply_null(delete_cache_namespace(*context.db, context.args.text("namespace")));
}

}  // namespace ventrel_lib::persistence

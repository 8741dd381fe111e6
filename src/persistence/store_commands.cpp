#include "persistence/store_commands.hpp"

#include "persistence/cache_store.hpp"
#include "persistence/healthcheck.hpp"

namespace ventrel_lib::persistence {

namespace {
// Une opération sans valeur répond null à la page.
commands::CommandResult null_or_failure(const Status& status) {
    if (!status) return fail(status.error());
    return nlohmann::json(nullptr);
}
}  // namespace

commands::CommandResult db_healthcheck(commands::CommandContext& context) {
    auto health = healthcheck(*context.db);
    if (!health) return fail(health.error());
    return std::move(health).value();
}

commands::CommandResult db_get_cache(commands::CommandContext& context) {
    auto value = get_cache(*context.db, context.args.text("namespace"), context.args.text("key"));
    if (!value) return fail(value.error());
    return value->value_or(nlohmann::json(nullptr));
}

commands::CommandResult db_put_cache(commands::CommandContext& context) {
    return null_or_failure(
        put_cache(*context.db, context.args.text("namespace"), context.args.text("key"), context.args.json("value")));
}

commands::CommandResult db_delete_cache_namespace(commands::CommandContext& context) {
    return null_or_failure(delete_cache_namespace(*context.db, context.args.text("namespace")));
}

}  // namespace ventrel_lib::persistence

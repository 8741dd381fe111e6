/*
 * Finds a statement by its exact SQL text and compiles it on first use; the connection is not part
 * of the key, so one cache must serve one connection.
 */
#include "persistence/statement_cache.hpp"

namespace ventrel_lib::persistence {

Result<StatementCache::Lease> StatementCache::take(const Connection& connection, const std::string& sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        auto prepared = Statement::prepare(connection, sql);
        if (!prepared) return prepared.failure();
        found = statements_.emplace(sql, std::move(prepared).value()).first;
    }
    return Lease(found->second);
}

}  // namespace ventrel_lib::persistence

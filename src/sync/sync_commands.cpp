#include "sync/sync_commands.hpp"

#include "account/remembered_credentials.hpp"
#include "sync/cycle.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::sync {

runtime::Task<commands::CommandResult> sync_now(commands::CommandContext context) {
    auto credentials = context.app.state().get<account::RememberedCredentials>();
    if (!credentials) {
        co_return fail_with(nlohmann::json(account::account_error_json(
            account::AccountError::make(account::CODE_SIGNED_OUT, account::SIGNED_OUT_MESSAGE))));
    }
    const account::AccountStore store{context.db, std::move(credentials)};
    auto report = co_await sync_cycle(store);
    if (!report) co_return fail_with(nlohmann::json(account::account_error_json(report.error())));
    co_return nlohmann::json(sync_report_json(*report));
}

commands::CommandResult sync_status_command(commands::CommandContext& context) {
    return nlohmann::json(sync_report_json(sync_status(*context.db)));
}

}  // namespace ventrel_lib::sync

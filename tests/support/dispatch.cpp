/*
 * Forwards a command name and its JSON arguments to the application's own dispatcher, so tests go
 * through the real command table.
 */
#include "support/dispatch.hpp"

#include "app/command_table.hpp"
#include "commands/dispatch_and_wait.hpp"

namespace ventrel_test {

ventrel_lib::commands::CommandReply dispatch_and_wait(const ventrel_lib::app_context::AppHandle& app, const std::string& name,
                                                      nlohmann::json args) {
    // Only the JSON object is filled in; the other call arguments keep their defaults.
    ventrel_lib::commands::CallArguments call_args;
    call_args.object = std::move(args);
    return ventrel_lib::commands::dispatch_and_wait(ventrel_lib::command_dispatcher(), app, name, std::move(call_args));
}

}  // namespace ventrel_test

#include "support/dispatch.hpp"

#include <future>

#include "app/command_table.hpp"

namespace ventrel_test {

ventrel_lib::commands::CommandReply dispatch_and_wait(const ventrel_lib::app_context::AppHandle& app, const std::string& name,
                                                      nlohmann::json args) {
    using namespace ventrel_lib::commands;
    CallArguments call_args;
    call_args.object = std::move(args);
    auto replied = std::make_shared<std::promise<CommandReply>>();
    ventrel_lib::command_dispatcher().dispatch({name, std::move(call_args), [replied](CommandReply reply) { replied->set_value(std::move(reply)); }, app});
    return replied->get_future().get();
}

}  // namespace ventrel_test

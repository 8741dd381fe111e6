#include "commands/dispatch_and_wait.hpp"

#include <future>
#include <memory>

namespace ventrel_lib::commands {

CommandReply dispatch_and_wait(const Dispatcher& dispatcher, const app_context::AppHandle& app, std::string name,
                               CallArguments args) {
    // Partagée : le canal de réponse peut survivre à l'appel dans une tâche qui l'a copié.
    auto replied = std::make_shared<std::promise<CommandReply>>();
    auto reply = replied->get_future();
    dispatcher.dispatch(
        {std::move(name), std::move(args), [replied](CommandReply answer) { replied->set_value(std::move(answer)); },
         app});
    return reply.get();
}

}  // namespace ventrel_lib::commands

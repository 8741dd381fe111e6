/*
 * Routes a command call by name to its descriptor and passes the outcome to the call's reply
 * channel. A found command first gets its managed states, then its arguments, and then its body
 * runs, either on the calling thread or in a spawned task. Errors and exceptions from these steps
 * become a rejection, and the reply goes out once, after the work. The dispatcher itself answers
 * only when the name is unknown.
 */
#include "commands/invoke_handler.hpp"

#include <exception>

#include "app_update/desktop/app_update_state.hpp"
#include "persistence/app_db.hpp"
#include "runtime/runtime.hpp"
#include "simulation/simulation_receiver.hpp"

namespace ventrel_lib::commands {

namespace {

const char* field_name(ManagedField field) {
    switch (field) {
        case ManagedField::Db:
            return "db";
        case ManagedField::State:
            return "state";
        case ManagedField::Receiver:
            return "receiver";
    }
    return "?";
}

template <class T>
bool inject(const app_context::AppHandle& app, std::shared_ptr<T>& slot) {
    slot = app.state().get<T>();
    return slot != nullptr;
}

// Injecte l'état géré puis lit les arguments ; le premier échec devient la réponse.
Result<CommandContext, std::string> prepare(const CommandDescriptor& command, CommandCall& call) {
    CommandContext context{command.name, call.app, {}, nullptr, nullptr, nullptr};
    for (ManagedField field : command.states) {
        bool present = false;
        switch (field) {
            case ManagedField::Db:
                present = inject(call.app, context.db);
                break;
            case ManagedField::State:
                present = inject(call.app, context.update_state);
                break;
            case ManagedField::Receiver:
                present = inject(call.app, context.receiver);
                break;
        }
        // Returns before the arguments are read, so a missing state leaves them untouched in the
        // call.
        if (!present) {
            return fail("état non géré pour le champ `" + std::string(field_name(field)) + "` de la commande `" +
                        std::string(command.name) + "`");
        }
    }
    auto args = read_arguments(command.name, command.args, call.args);
    if (!args) return args.failure();
    context.args = std::move(args).value();
    return context;
}

CommandReply to_reply(CommandResult result) {
    if (result) return {true, std::move(result).value()};
    return {false, std::move(result).error()};
}

CommandReply internal_fault(std::exception_ptr error) {
    // Rethrown to recover the type: a standard exception adds its what() text, anything else gives
    // the bare message.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {false, std::string("erreur interne: ") + e.what()};
    } catch (...) {
        return {false, "erreur interne"};
    }
}

void run_now(const CommandDescriptor& command, CommandCall& call) {
    CommandReply reply;
    try {
        auto context = prepare(command, call);
        reply = context ? to_reply(command.now(*context)) : CommandReply{false, context.error()};
    } catch (...) {
        reply = internal_fault(std::current_exception());
    }
    // Sent outside the try block, so an exception from the channel can't lead to a second reply.
    call.reply(std::move(reply));
}

// The call is taken by value so that the coroutine keeps its reply channel across the await, while
// the descriptor is only pointed to and must outlive the task.
runtime::Task<void> run_task(const CommandDescriptor* command, CommandCall call) {
    CommandReply reply;
    try {
        auto context = prepare(*command, call);
        if (context) {
            reply = to_reply(co_await command->task(std::move(context).value()));
        } else {
            reply = CommandReply{false, context.error()};
        }
    } catch (...) {
        reply = internal_fault(std::current_exception());
    }
    call.reply(std::move(reply));
}

}  // namespace

Dispatcher::Dispatcher(std::span<const CommandDescriptor> table) {
    // The index points into the table, so the table must stay in place as long as the dispatcher
    // and its tasks.
    for (const auto& command : table) by_name_.emplace(command.name, &command);
}

const CommandDescriptor* Dispatcher::find(std::string_view name) const {
    auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
}

bool Dispatcher::invoke_handler(CommandCall& call) const {
    const CommandDescriptor* command = find(call.name);
    if (command == nullptr) return false;
    if (command->runs == Runs::Now) {
        run_now(*command, call);
    } else {
        runtime::spawn([command, moved = std::move(call)]() mutable { return run_task(command, std::move(moved)); });
    }
    return true;
}

std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }

void Dispatcher::dispatch(CommandCall call) const {
    // The call is moved away only when invoke_handler returns true, so its name and channel are
    // still usable on this path.
    if (!invoke_handler(call)) call.reply({false, command_not_found(call.name)});
}

}  // namespace ventrel_lib::commands

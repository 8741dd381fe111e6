/*
 * Exposes the simulation receiver as three commands that start it, stop it and read its state.
 * Each acts on the receiver held by the command context and turns the outcome into JSON, with
 * errors passed on as JSON values.
 */
#include "simulation/simulation_commands.hpp"

#include "commands/json_text_reply.hpp"
#include "simulation/simulation_constants.hpp"
#include "simulation/simulation_receiver.hpp"

namespace ventrel_lib::simulation {

namespace {

// Ordre des clés du point, puis l'adresse de l'émetteur et le compte des trames refusées : le
// pilote voit qui pilote sa carte, et qu'un émetteur envoie des trames illisibles.
std::string status_json_text(const ReceiverStatus& status) {
    // ordered_json keeps the order of insertion, whereas plain json would sort the keys; the lines
    // below therefore fix the order in the reply.
    nlohmann::ordered_json reply;
    reply["latitude"] = status.fix.latitude;
    reply["longitude"] = status.fix.longitude;
    reply["altitude"] = status.fix.altitude;
    reply["heading"] = status.fix.heading;
    reply["speed"] = status.fix.speed;
    reply["ageMs"] = status.fix.ageMs;
    reply["sequence"] = status.fix.sequence;
    reply["sender"] = status.sender;
    reply["invalidDatagrams"] = status.invalid_datagrams;
    return reply.dump();
}

}  // namespace

runtime::Task<commands::CommandResult> simulation_start(commands::CommandContext context) {
    auto started = co_await start_receiver(*context.receiver, SIMULATION_BIND_HOST, SIMULATION_UDP_PORT);
    if (!started) co_return fail_with(nlohmann::json(started.error()));
    co_return nlohmann::json(nullptr);
}

runtime::Task<commands::CommandResult> simulation_stop(commands::CommandContext context) {
    co_await stop_receiver(*context.receiver);
    co_return nlohmann::json(nullptr);
}

runtime::Task<commands::CommandResult> simulation_status(commands::CommandContext context) {
    auto status = co_await receiver_status(*context.receiver);
    if (!status) co_return fail_with(nlohmann::json(status.error()));
    // The outer result carries an error, the inner optional a missing status: null tells the
    // caller there is nothing to show yet, which is not a failure.
    if (!*status) co_return nlohmann::json(nullptr);
    co_return commands::json_text_reply(status_json_text(**status));
}

}  // namespace ventrel_lib::simulation

// Côté Ventrel du banc du récepteur simulateur (bench/simulation-receiver.py) : le vrai
// récepteur démarré par le vrai répartiteur, le temps processeur du processus compté entre « go »
// et « end » lus sur l'entrée standard, puis l'état final écrit en une ligne JSON.

#include <time.h>

#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "app_context/app_handle.hpp"
#include "commands/dispatch_and_wait.hpp"
#include "commands/json_text_reply.hpp"

namespace {

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

nlohmann::json call(const ventrel_lib::app_context::AppHandle& app, const char* name) {
    auto reply = ventrel_lib::commands::dispatch_and_wait(ventrel_lib::command_dispatcher(), app, name, {});
    return {{"ok", reply.ok}, {"value", ventrel_lib::commands::reply_json(reply.value)}};
}

}  // namespace

int main() {
    using namespace ventrel_lib;
    const auto directory = std::filesystem::temp_directory_path() / "ventrel-simulation-bench";
    const app_context::AppHandle app(app_context::headless_platform(directory));
    register_startup_state(app);
    const auto started = call(app, "simulation_start");
    if (!started["ok"].get<bool>()) {
        std::cout << nlohmann::json{{"error", started["value"]}}.dump() << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line) || line != "go") return 2;
    const double cpu_start = process_cpu_seconds();
    if (!std::getline(std::cin, line) || line != "end") return 2;
    const double cpu_seconds = process_cpu_seconds() - cpu_start;
    const auto status = call(app, "simulation_status");
    call(app, "simulation_stop");
    std::cout << nlohmann::json{{"cpuSeconds", cpu_seconds}, {"status", status["value"]}}.dump() << std::endl;
    return 0;
}

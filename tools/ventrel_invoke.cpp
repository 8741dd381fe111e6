// ventrel-invoke : exécute une commande de la page par le vrai répartiteur sur le dossier de
// données de l'application, et affiche la réponse en JSON (ou le rejet sur l'erreur standard).
//
//   ventrel-invoke NOM_COMMANDE ['{"cle":"valeur"}']

#include <iostream>
#include <string>

#include "app_context/app_config.hpp"
#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "commands/json_text_reply.hpp"
#include "app_context/app_handle.hpp"
#include "commands/dispatch_and_wait.hpp"
#include "shell/user_directories.hpp"

namespace {

void print_rejection(const nlohmann::json& value) {
    std::cerr << (value.is_string() ? value.get<std::string>() : value.dump()) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ventrel_lib;
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: ventrel-invoke NOM_COMMANDE ['{arguments JSON}']" << std::endl;
        return 2;
    }
    auto arguments = commands::parse_call_arguments(argc == 3 ? argv[2] : "{}");
    if (!arguments) {
        std::cerr << arguments.error() << std::endl;
        return 2;
    }

    auto directory = shell::user_application_data_directory(app_context::APP_IDENTIFIER);
    if (!directory) {
        std::cerr << directory.error() << std::endl;
        return 1;
    }
    const app_context::AppHandle app(app_context::headless_platform(*directory));
    register_startup_state(app);
    if (auto ready = setup(app); !ready) {
        std::cerr << "ventrel-invoke: échec de la mise en place: " << ready.error() << std::endl;
        return 1;
    }

    const commands::CommandReply answer =
        commands::dispatch_and_wait(command_dispatcher(), app, argv[1], std::move(arguments).value());
    if (!answer.ok) {
        print_rejection(answer.value);
        return 1;
    }
    std::cout << commands::reply_json_text(answer.value) << std::endl;
    return 0;
}

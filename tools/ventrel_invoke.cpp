// ventrel-invoke : exécute une commande de la page par le vrai répartiteur sur le dossier de
// données de l'application, et affiche la réponse en JSON (ou le rejet sur l'erreur standard) ;
// une réponse en octets bruts est écrite telle quelle.
//
//   ventrel-invoke NOM_COMMANDE ['{"cle":"valeur"}' | @FICHIER | -]

#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/file_io.hpp"

#include "app_context/app_config.hpp"
#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "commands/json_text_reply.hpp"
#include "app_context/app_handle.hpp"
#include "commands/dispatch_and_wait.hpp"
#include "shell/user_directories.hpp"

namespace {

constexpr std::string_view USAGE =
    "usage : ventrel-invoke NOM_COMMANDE [ARGUMENTS]\n"
    "Exécute une commande de la page par le vrai répartiteur, sur le dossier de données de\n"
    "l'application ($XDG_DATA_HOME/fr.ventrel.app), et affiche la réponse en JSON (une réponse\n"
    "en octets bruts telle quelle, sans fin de ligne ajoutée) ;\n"
    "un rejet va sur l'erreur standard.\n"
    "\n"
    "ARGUMENTS, un objet JSON ({} si absent) :\n"
    "  '{\"cle\":\"valeur\"}'  le texte JSON lui-même\n"
    "  @FICHIER            lu dans FICHIER\n"
    "  -                   lu sur l'entrée standard\n"
    "\n"
    "  -h, --help          affiche cette aide\n"
    "\n"
    "Sortie : 0 réponse, 1 rejet ou mise en place impossible, 2 usage ou arguments illisibles.\n";

// Le texte des arguments : en ligne, lu dans un fichier (@FICHIER) ou sur l'entrée standard (-),
// car une ligne de commande ne porte pas un grand document.
ventrel_lib::Result<std::string> argument_text(std::string_view given) {
    if (given == "-") {
        std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        if (std::cin.bad()) return ventrel_lib::fail(std::string("lecture de l'entrée standard impossible"));
        return text;
    }
    if (given.starts_with('@')) {
        const std::string path(given.substr(1));
        auto bytes = ventrel_lib::read_file_bytes(path);
        if (!bytes) return ventrel_lib::fail("lecture de " + path + " impossible: " + bytes.error());
        return bytes;
    }
    return std::string(given);
}

void print_rejection(const nlohmann::json& value) {
    std::cerr << (value.is_string() ? value.get<std::string>() : value.dump()) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ventrel_lib;
    if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << USAGE;
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::cerr << USAGE;
        return 2;
    }
    const auto text = argument_text(argc == 3 ? argv[2] : "{}");
    if (!text) {
        std::cerr << "ventrel-invoke: " << text.error() << std::endl;
        return 2;
    }
    auto arguments = commands::parse_call_arguments(*text);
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
    // Réponse en octets bruts : écrite telle quelle, sans fin de ligne ajoutée.
    if (const auto* bytes = commands::reply_bytes(answer.value)) {
        std::cout.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        std::cout.flush();
        return 0;
    }
    std::cout << commands::reply_json_text(answer.value) << std::endl;
    return 0;
}

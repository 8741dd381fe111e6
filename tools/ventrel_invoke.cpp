// ventrel-invoke : exécute une commande de la page par le vrai répartiteur sur le dossier de
// données de l'application, et affiche la réponse en JSON (ou le rejet sur l'erreur standard) ;
// une réponse en octets bruts est écrite telle quelle.
//
//   ventrel-invoke NOM_COMMANDE ['{"cle":"valeur"}' | @FICHIER | -] [--pause SECONDES NOM_COMMANDE [ARGUMENTS]]...

#include <charconv>
#include <chrono>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
    "Plusieurs commandes dans le même processus, séparées par une pause (l'état gardé en\n"
    "mémoire, comme le récepteur du simulateur, passe de l'une à l'autre) ; une réponse par ligne,\n"
    "arrêt au premier rejet :\n"
    "  ventrel-invoke simulation_start --pause 5 simulation_status\n"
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

// Une commande de la suite et le texte de ses arguments, lu avant toute exécution.
struct Step {
    std::string name;
    ventrel_lib::commands::CallArguments arguments;
    std::chrono::milliseconds pause_before{0};
};

// Pause en secondes (décimales admises, 0 à 3600) : rien d'autre n'est accepté.
std::optional<std::chrono::milliseconds> pause_length(std::string_view text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0 && seconds <= 3600)) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// NOM [ARGUMENTS] [--pause S NOM [ARGUMENTS]]... ; une erreur d'usage donne un message, sinon les étapes.
ventrel_lib::Result<std::vector<Step>> read_steps(int argc, char** argv) {
    std::vector<Step> steps;
    std::chrono::milliseconds pause{0};
    int i = 1;
    while (i < argc) {
        Step step;
        step.name = argv[i++];
        step.pause_before = pause;
        std::string_view given = "{}";
        if (i < argc && std::string_view(argv[i]) != "--pause") given = argv[i++];
        const auto text = argument_text(given);
        if (!text) return ventrel_lib::fail("ventrel-invoke: " + text.error());
        auto arguments = ventrel_lib::commands::parse_call_arguments(*text);
        if (!arguments) return arguments.failure();
        step.arguments = std::move(arguments).value();
        steps.push_back(std::move(step));
        if (i == argc) break;
        // Après une commande et ses arguments ne vient qu'une pause suivie de la commande suivante.
        const bool pause_follows = std::string_view(argv[i]) == "--pause" && i + 2 < argc;
        const auto length = pause_follows ? pause_length(argv[i + 1]) : std::nullopt;
        if (!length) return ventrel_lib::fail(std::string(USAGE));
        pause = *length;
        i += 2;
    }
    return steps;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ventrel_lib;
    if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << USAGE;
        return 0;
    }
    if (argc < 2) {
        std::cerr << USAGE;
        return 2;
    }
    auto steps = read_steps(argc, argv);
    if (!steps) {
        std::cerr << steps.error() << (steps.error().ends_with('\n') ? "" : "\n");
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

    for (auto& step : *steps) {
        std::this_thread::sleep_for(step.pause_before);
        const commands::CommandReply answer =
            commands::dispatch_and_wait(command_dispatcher(), app, step.name, std::move(step.arguments));
        if (!answer.ok) {
            print_rejection(answer.value);
            return 1;
        }
        // Réponse en octets bruts : écrite telle quelle, sans fin de ligne ajoutée.
        if (const auto* bytes = commands::reply_bytes(answer.value)) {
            std::cout.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
            std::cout.flush();
            continue;
        }
        std::cout << commands::reply_json_text(answer.value) << std::endl;
    }
    return 0;
}

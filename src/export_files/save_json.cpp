#include "export_files/save_json.hpp"

#include <optional>

#include "app_context/save_dialog.hpp"
#include "common/file_io.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::export_files {

namespace {

using Choice = std::optional<std::filesystem::path>;

}  // namespace

runtime::Task<commands::CommandResult> save_json(commands::CommandContext context) {
    auto dialog = context.app.state().get<app_context::SaveDialog>();
    if (!dialog) co_return fail_with(nlohmann::json("dialogue d'enregistrement indisponible"));
    std::string content = context.args.text("content");

    runtime::OneShot<Choice> chosen;
    {
        auto sender = std::make_shared<runtime::OneShot<Choice>::Sender>(chosen.sender());
        dialog->choose({app_context::safe_suggested_name(context.args.text("defaultName")), JSON_FILTER_NAME, JSON_EXTENSION},
                       [sender](Choice path) { sender->send(std::move(path)); });
    }
    // Rien reçu : le dialogue a disparu sans répondre, ce n'est pas une annulation du pilote.
    const std::optional<Choice> answer = co_await chosen.receive();
    if (!answer) co_return fail_with(nlohmann::json("dialogue d'enregistrement interrompu"));
    if (!*answer) co_return nlohmann::json(false);

    const std::filesystem::path target = **answer;
    // Lambda nommée hors de l'expression co_await (GCC 12 détruirait deux fois une temporaire).
    auto write = [target, content = std::move(content)] { return replace_file_contents(target, content, "écriture fichier"); };
    const Status written = co_await runtime::run_blocking(std::move(write));
    if (!written) co_return fail_with(nlohmann::json(written.error()));
    co_return nlohmann::json(true);
}

}  // namespace ventrel_lib::export_files

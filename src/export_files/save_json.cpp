/*
 * Handles one save command as a coroutine: it takes the file name and text from the arguments,
 * waits for the save dialog, and turns the outcome into JSON.
 */
#include "export_files/save_json.hpp"

#include "app_context/save_dialog.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::export_files {

runtime::Task<commands::CommandResult> save_json(commands::CommandContext context) {
    // Demande nommée hors de l'expression co_await (GCC 12 détruirait deux fois une temporaire).
    app_context::SaveDialogRequest request{context.args.text("defaultName"), JSON_FILTER_NAME, JSON_EXTENSION};
    auto dialog = context.app.state().get<app_context::SaveDialog>();
    std::string content = context.args.text("content");
    std::string step = "écriture fichier";
    const auto saved = co_await app_context::save_through_dialog(std::move(dialog), std::move(request),
                                                                 std::move(content), std::move(step));
    if (!saved) co_return fail_with(nlohmann::json(saved.error()));
    // Two levels are unpacked here: the failure went out above, and the inner optional tells a
    // written file (true) from a cancelled dialog (false).
    co_return nlohmann::json(saved->has_value());
}

}  // namespace ventrel_lib::export_files

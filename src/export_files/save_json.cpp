#include "export_files/save_json.hpp"

#include <optional>

#include "app_context/save_dialog.hpp"
#include "common/file_io.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::export_files {

runtime::Task<commands::CommandResult> save_json(commands::CommandContext context) {
    std::string content = context.args.text("content");
    // Demande nommée hors de l'expression co_await (GCC 12 détruirait deux fois une temporaire).
    app_context::SaveDialogRequest request{context.args.text("defaultName"), JSON_FILTER_NAME, JSON_EXTENSION};
    auto dialog = context.app.state().get<app_context::SaveDialog>();
    const auto answer = co_await app_context::ask_save_path(std::move(dialog), std::move(request));
    if (!answer) co_return fail_with(nlohmann::json(answer.error()));
    if (!*answer) co_return nlohmann::json(false);

    const std::filesystem::path target = **answer;
    // Lambda nommée hors de l'expression co_await (GCC 12 détruirait deux fois une temporaire).
    auto write = [target, content = std::move(content)] { return replace_file_contents(target, content, "écriture fichier"); };
    const Status written = co_await runtime::run_blocking(std::move(write));
    if (!written) co_return fail_with(nlohmann::json(written.error()));
    co_return nlohmann::json(true);
}

}  // namespace ventrel_lib::export_files

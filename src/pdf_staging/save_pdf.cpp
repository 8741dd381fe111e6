#include "pdf_staging/save_pdf.hpp"

#include <optional>

#include "app_context/save_dialog.hpp"
#include "common/file_io.hpp"
#include "common/utf8.hpp"
#include "pdf_staging/pdf_staging_constants.hpp"
#include "pdf_staging/staging_store.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::pdf_staging {

namespace {

// Un entier JSON sans signe sur 64 bits, rien d'autre : -1, 1.5, 1e30 ou "7" ne désignent aucun PDF.
std::optional<std::uint64_t> staged_id(const nlohmann::json& value) {
    if (!value.is_number_unsigned()) return std::nullopt;
    return value.get<std::uint64_t>();
}

}  // namespace

runtime::Task<commands::CommandResult> save_pdf(commands::CommandContext context) {
    const auto id = staged_id(context.args.json("stagedId"));
    if (!id) co_return fail_with(nlohmann::json(STAGED_ID_INVALID));
    auto store = context.app.state().get<PdfStagingStore>();
    if (!store) co_return fail_with(nlohmann::json(std::string(STAGED_PDF_MISSING)));
    // Pris avant le dialogue : une annulation le consomme aussi.
    auto taken = take_staged_pdf(*store, *id);
    if (!taken) co_return fail_with(nlohmann::json(taken.error()));

    // Demande nommée hors de l'expression co_await (GCC 12 détruirait deux fois une temporaire).
    app_context::SaveDialogRequest request{context.args.text("defaultName"), PDF_FILTER_NAME, PDF_EXTENSION};
    auto dialog = context.app.state().get<app_context::SaveDialog>();
    const auto answer = co_await app_context::ask_save_path(std::move(dialog), std::move(request));
    if (!answer) co_return fail_with(nlohmann::json(answer.error()));
    if (!*answer) co_return nlohmann::json(nullptr);

    const std::filesystem::path target = **answer;
    // Par l'écrivain atomique : un échec (disque plein, fichier trop grand) laisse l'ancien
    // fichier intact, jamais tronqué. Lambda nommée hors de l'expression co_await (GCC 12
    // détruirait deux fois une temporaire) ; les octets y sont déplacés, pas copiés.
    auto write = [target, bytes = std::move(taken).value()] {
        return replace_file_contents(target, bytes, "écriture fichier");
    };
    const Status written = co_await runtime::run_blocking(std::move(write));
    if (!written) co_return fail_with(nlohmann::json(written.error()));
    // Forme affichable du chemin : un nom de fichier qui n'est pas de l'UTF-8 y perd ses octets fautifs.
    co_return nlohmann::json(repair_utf8(target.string()));
}

}  // namespace ventrel_lib::pdf_staging

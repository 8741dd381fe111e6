#include "pdf_staging/save_pdf.hpp"

#include <optional>

#include "app_context/save_dialog.hpp"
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
    // Par l'écrivain atomique : un échec (disque plein, fichier trop grand) laisse l'ancien
    // fichier intact, jamais tronqué ; les octets y sont déplacés, pas copiés.
    std::string bytes = std::move(taken).value();
    std::string step = "écriture fichier";
    const auto saved = co_await app_context::save_through_dialog(std::move(dialog), std::move(request),
                                                                 std::move(bytes), std::move(step));
    if (!saved) co_return fail_with(nlohmann::json(saved.error()));
    if (!*saved) co_return nlohmann::json(nullptr);
    const std::filesystem::path target = **saved;
    // Forme affichable du chemin : un nom de fichier qui n'est pas de l'UTF-8 y perd ses octets fautifs.
    co_return nlohmann::json(repair_utf8(target.string()));
}

}  // namespace ventrel_lib::pdf_staging

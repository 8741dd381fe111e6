/*
 * Runs the application update as three commands over one shared state: a check records the update
 * it found, a download stores the archive of that update, and an install applies the stored
 * archive. The stored archive must belong to the recorded update, so a check changes neither while
 * a download is running, and discards the archive when the version changes. Errors reach the
 * caller as JSON strings.
 */
#include "app_update/desktop/app_update_commands.hpp"

#include "app_update/desktop/app_update_state.hpp"
#include "app_update/linux_install.hpp"
#include "app_update/progress_throttle.hpp"
#include "app_update/update_constants.hpp"
#include "app_update/updater.hpp"

namespace ventrel_lib::app_update::desktop {

namespace {

commands::CommandResult failure(std::string message) { return fail_with(nlohmann::json(std::move(message))); }

nlohmann::json nullable(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Rend `downloading` faux sur tous les chemins de sortie du téléchargement.
class DownloadingFlag {
public:
    explicit DownloadingFlag(std::shared_ptr<AppUpdateState> state) : state_(std::move(state)) {}
    DownloadingFlag(const DownloadingFlag&) = delete;
    DownloadingFlag& operator=(const DownloadingFlag&) = delete;
    ~DownloadingFlag() {
        std::lock_guard guard(state_->mutex);
        state_->downloading = false;
    }

private:
    std::shared_ptr<AppUpdateState> state_;
};

}  // namespace

runtime::Task<commands::CommandResult> app_update_check(commands::CommandContext context) {
    const auto service = update_service(context.app);
    auto found = co_await check_for_update(*service);
    if (!found) co_return failure(std::move(found).error());

    const auto state = context.update_state;
    // Locked only after the feed has answered, so a download that started during the wait is seen
    // here and the result of this check is dropped.
    std::lock_guard guard(state->mutex);
    if (state->downloading) co_return failure("téléchargement en cours");
    nlohmann::json info = {{"available", false}, {"currentVersion", service->current_version},
                           {"version", nullptr}, {"notes", nullptr}, {"date", nullptr}};
    if (!found->has_value()) {
        state->update.reset();
        state->bytes.reset();
        co_return info;
    }
    UpdateRecord& update = **found;
    // Une archive déjà reçue pour la même version reste bonne.
    if (!state->update || state->update->version != update.version) state->bytes.reset();
    info["available"] = true;
    info["version"] = update.version;
    info["notes"] = nullable(update.notes);
    // A date that is not a string is reported as null.
    info["date"] = update.pub_date.is_string() ? update.pub_date : nlohmann::json(nullptr);
    // `update` refers into `found`, so it is moved only after `info` has copied its fields.
    state->update = std::move(update);
    co_return info;
}

runtime::Task<commands::CommandResult> app_update_download(commands::CommandContext context) {
    const auto state = context.update_state;
    UpdateRecord update;
    {
        std::lock_guard guard(state->mutex);
        if (state->downloading) co_return failure("téléchargement déjà en cours");
        // The archive is already held, so a repeated download succeeds without using the network.
        if (state->bytes) co_return nlohmann::json(nullptr);
        if (!state->update) co_return failure("aucune mise à jour à télécharger");
        update = *state->update;
        // Set under the same lock as the test above, so two simultaneous calls cannot both start a
        // download.
        state->downloading = true;
    }
    // Created only once this call has set the flag: the early returns above must not clear a flag
    // that belongs to another download.
    DownloadingFlag flag(state);
    const auto service = update_service(context.app);
    // Copies of the callback share this one throttle, and so the same progress history.
    auto throttle = std::make_shared<ProgressThrottle>();
    const auto app = context.app;
    // Rappel nommé hors de l'expression co_await : GCC 12 y détruit deux fois les temporaires.
    ChunkCallback on_chunk = [throttle, app](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
        if (!throttle->should_emit(downloaded, total)) return;
        app.emit_page_event(PROGRESS_EVENT, {{"downloaded", downloaded},
                                             {"total", total ? nlohmann::json(*total) : nlohmann::json(nullptr)}});
    };
    auto bytes = co_await download_update(*service, update, std::move(on_chunk));
    if (!bytes) co_return failure(std::move(bytes).error());
    // Declared after `flag`, so it is destroyed first. In the reverse order the destructor of
    // `flag` would lock a mutex that this thread still holds.
    std::lock_guard guard(state->mutex);
    state->bytes = std::move(bytes).value();
    state->downloading = false;
    co_return nlohmann::json(nullptr);
}

runtime::Task<commands::CommandResult> app_update_install(commands::CommandContext context) {
    const auto state = context.update_state;
    std::shared_ptr<const std::string> bytes;
    {
        std::lock_guard guard(state->mutex);
        if (!state->update || !state->bytes) co_return failure("aucune mise à jour téléchargée");
        // A private copy lets the install read the archive without the lock, even if a check
        // clears the stored one meanwhile. The stored bytes are not cleared here, so a failed
        // install can be tried again without a new download.
        bytes = std::make_shared<const std::string>(*state->bytes);
    }
    const auto service = update_service(context.app);
    const auto install_dir = service->install_dir;
    auto install = [install_dir, bytes] { return install_update(install_dir, *bytes); };
    auto installed = co_await runtime::run_blocking(std::move(install));
    if (!installed) co_return failure(std::move(installed).error());
    co_return nlohmann::json(nullptr);
}

}  // namespace ventrel_lib::app_update::desktop

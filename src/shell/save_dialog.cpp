/*
 * Supplies the save dialog behind one interface, with the implementation picked from environment
 * variables when it is made. Two variants answer inside `choose` without showing a window, one
 * with a fixed path and one with a line read from a file. The GTK variant shows a native chooser
 * on the main thread and answers later, from its response signal. In the scripted and GTK
 * variants, an empty optional means that no path was chosen.
 */
#include "shell/save_dialog.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell_window.hpp"

namespace ventrel_lib::shell {

namespace {

class FixedPathDialog final : public app_context::SaveDialog {
public:
    explicit FixedPathDialog(std::filesystem::path path) : path_(std::move(path)) {}
    // Ignores the request and calls back before returning, so callers must not count on the answer
    // arriving later.
    void choose(app_context::SaveDialogRequest, app_context::SaveDialogAnswer answer) override { answer(path_); }

private:
    std::filesystem::path path_;
};

// Réponse lue dans un fichier à chaque demande, demandes notées à côté.
class ScriptedFileDialog final : public app_context::SaveDialog {
public:
    explicit ScriptedFileDialog(std::filesystem::path answer_file) : answer_file_(std::move(answer_file)) {}
    void choose(app_context::SaveDialogRequest request, app_context::SaveDialogAnswer answer) override {
        const nlohmann::json noted = {{"suggestedName", request.suggested_name},
                                      {"filterName", request.filter_name},
                                      {"extension", request.extension}};
        // The temporary stream closes at the end of this statement, so the request is on file
        // before the answer is given. The `replace` handler keeps invalid UTF-8 in a name from
        // throwing.
        std::ofstream(answer_file_.string() + SAVE_DIALOG_REQUESTS_SUFFIX, std::ios::app) << noted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        std::string line;
        std::ifstream script(answer_file_);
        // Only the first line counts. A missing or empty file leaves `line` empty, which is
        // answered like a cancelled dialog.
        std::getline(script, line);
        if (line.empty()) {
            answer(std::nullopt);
        } else {
            answer(std::filesystem::path(line));
        }
    }

private:
    std::filesystem::path answer_file_;
};

// Holds the chooser's reference and the callback while the dialog is open; on_response releases
// both.
struct PendingChoice {
    GtkFileChooserNative* chooser;
    app_context::SaveDialogAnswer answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingChoice*>(data);
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        // The chooser returns a newly allocated string, or null when the choice has no local path;
        // null leaves `chosen` empty, as a cancel does.
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
            chosen = std::filesystem::path(file);
            g_free(file);
        }
    }
    pending->answer(std::move(chosen));
    g_object_unref(pending->chooser);
    delete pending;
}

class GtkSaveDialog final : public app_context::SaveDialog {
public:
    explicit GtkSaveDialog(GtkWindow* parent) : parent_(parent) {}

    void choose(app_context::SaveDialogRequest request, app_context::SaveDialogAnswer answer) override {
        // The request and the callback move into the closure because the dialog outlives this
        // call; `mutable` lets the callback be moved on into PendingChoice.
        on_main_thread([parent = parent_, request = std::move(request), answer = std::move(answer)]() mutable {
            GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
                "Enregistrer", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler");
            auto* files = GTK_FILE_CHOOSER(chooser);
            gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
            gtk_file_chooser_set_current_name(files, request.suggested_name.c_str());
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, request.filter_name.c_str());
            // The extension is expected without its dot: `pdf` gives `*.pdf`.
            gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
            gtk_file_chooser_add_filter(files, filter);
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
            auto* pending = new PendingChoice{chooser, std::move(answer)};
            g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
        });
    }

private:
    GtkWindow* parent_;
};

}  // namespace

// The answer file wins over the fixed path when both are set, and a variable set to an empty text
// counts as unset.
std::shared_ptr<app_context::SaveDialog> make_save_dialog(GtkWindow* parent) {
    const char* script = std::getenv(SAVE_DIALOG_ANSWER_FILE_VARIABLE);
    if (script != nullptr && *script != '\0') return std::make_shared<ScriptedFileDialog>(script);
    const char* fixed = std::getenv(SAVE_DIALOG_PATH_VARIABLE);
    if (fixed != nullptr && *fixed != '\0') return std::make_shared<FixedPathDialog>(fixed);
    return std::make_shared<GtkSaveDialog>(parent);
}

}  // namespace ventrel_lib::shell

/*
 * Turns a proposed file name into a single harmless path component, shows it in the platform's
 * dialog, and writes the contents to the path that comes back. The dialog answers through a
 * callback, which a one-shot channel turns into something a coroutine can await. Saving then moves
 * to the blocking pool, so the file write does not hold up the awaiting thread.
 */
#include "app_context/save_dialog.hpp"

#include <algorithm>

#include "common/file_io.hpp"
#include "common/utf8.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::app_context {

namespace {

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Point de code de la suite bien formée de `length` octets qui commence en `at`.
char32_t code_point_at(std::string_view bytes, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (length == 1) return byte(0);
    // The mask strips the length marker from the lead byte, then each continuation byte adds six
    // bits. For C3 A9, 0xC3 & 0x1F gives 3, and (3 << 6) | 0x29 gives U+00E9.
    char32_t code = byte(0) & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3Fu);
    return code;
}

}  // namespace

std::string safe_suggested_name(std::string_view name) {
    const std::string repaired = repair_utf8(name);
    std::string safe;
    safe.reserve(repaired.size());
    for (std::size_t at = 0; at < repaired.size();) {
        // The minimum of one byte guarantees that the loop advances and ends.
        const std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(repaired, at));
        const char32_t code = code_point_at(repaired, at, length);
        if (code == U'/' || code == U'\\' || is_control(code)) {
            safe.push_back('_');
        } else {
            safe.append(repaired, at, length);
        }
        at += length;
    }
    // `all_of` is true for an empty range, hence the first test: an empty name stays empty. "../a"
    // has already become ".._a" and is kept.
    if (!safe.empty() && std::ranges::all_of(safe, [](char c) { return c == '.'; })) return "_";
    return safe;
}

runtime::Task<Result<std::optional<std::filesystem::path>>> ask_save_path(std::shared_ptr<SaveDialog> dialog,
                                                                          SaveDialogRequest request) {
    using Choice = std::optional<std::filesystem::path>;
    if (!dialog) co_return fail("dialogue d'enregistrement indisponible");
    request.suggested_name = safe_suggested_name(request.suggested_name);
    runtime::OneShot<Choice> chosen;
    {
        // `std::function` needs a copyable callable, so the sender sits behind a shared pointer.
        // The inner scope drops the local reference, leaving the callback as the only owner: if
        // the dialog discards it unanswered, the sender goes too.
        auto sender = std::make_shared<runtime::OneShot<Choice>::Sender>(chosen.sender());
        dialog->choose(std::move(request), [sender](Choice path) { sender->send(std::move(path)); });
    }
    std::optional<Choice> answer = co_await chosen.receive();
    // The outer optional is empty when no answer was sent; an empty inner one is a cancellation,
    // and is returned as a success.
    if (!answer) co_return fail("dialogue d'enregistrement interrompu");
    co_return std::move(*answer);
}

runtime::Task<Result<std::optional<std::filesystem::path>>> save_through_dialog(std::shared_ptr<SaveDialog> dialog,
                                                                                SaveDialogRequest request,
                                                                                std::string contents,
                                                                                std::string step) {
    auto answer = co_await ask_save_path(std::move(dialog), std::move(request));
    // An error or a cancellation goes back unchanged, and nothing is written.
    if (!answer || !*answer) co_return answer;
    const std::filesystem::path target = **answer;
    // Lambda nommée hors de l'expression co_await (GCC 12 détruirait deux fois une temporaire) ;
    // les octets y sont déplacés, pas copiés.
    auto write = [target, contents = std::move(contents), step = std::move(step)] {
        return replace_file_contents(target, contents, step);
    };
    const Status written = co_await runtime::run_blocking(std::move(write));
    if (!written) co_return written.failure();
    co_return std::optional<std::filesystem::path>(target);
}

}  // namespace ventrel_lib::app_context

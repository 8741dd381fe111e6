/*
 * Checks the payload of a deep-link event and, when it holds up, brings the main window forward.
 * The parser turns the payload into a list of URLs or one fixed error, and the event handler uses
 * only whether that succeeded. A further launch of the program reaches the same focus function
 * directly, with no parsing.
 */
#include "app/deep_link.hpp"

#include <nlohmann/json.hpp>

#include "app_context/app_config.hpp"

namespace ventrel_lib {

namespace {

bool is_scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// URL absolue : un schéma (lettre puis lettres, chiffres, « + », « - », « . »), « : », puis
// aucun caractère de contrôle ni blanc.
bool is_absolute_url(std::string_view text) {
    // A colon at index 0 would mean an empty scheme. In "ventrel:x" it is at index 7, so
    // characters 0 to 6 are tested; nothing is required after the colon.
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!is_scheme_char(text[i], i == 0)) return false;
    }
    for (char ch : text) {
        // Where char is signed, the UTF-8 byte 0xC3 would read as -61 and fail the <= 0x20 test
        // without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

Result<std::vector<std::string>> parse_deep_link_urls(std::string_view payload) {
    const auto refused = [] { return fail("lien profond illisible"); };
    // The third argument turns exceptions off: malformed text gives a discarded value instead.
    const auto value = nlohmann::json::parse(payload, nullptr, false);
    if (value.is_discarded() || !value.is_array()) return refused();
    std::vector<std::string> urls;
    for (const auto& element : value) {
        // One bad element refuses the whole payload, while an empty array succeeds with an empty
        // list.
        if (!element.is_string() || !is_absolute_url(element.get_ref<const std::string&>())) return refused();
        urls.push_back(element.get<std::string>());
    }
    return urls;
}

void focus_main_window(const app_context::AppHandle& app) {
    auto window = app.window(app_context::MAIN_WINDOW_LABEL);
    if (!window) return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->focus();
}

void single_instance_callback(const app_context::AppHandle& app, const std::vector<std::string>&, const std::string&) {
    focus_main_window(app);
}

void on_deep_link(const app_context::AppHandle& app, const std::string& payload) {
    if (!parse_deep_link_urls(payload)) return;
    focus_main_window(app);
}

}  // namespace ventrel_lib

/*
 * Counts the page's listeners per event name and pushes native events to the page by evaluating a
 * call to its delivery function. Emission hops to the main thread first, where the counts are
 * kept.
 */
#include "shell/page_events.hpp"

#include "commands/json_text_reply.hpp"

#include "shell/shell_window.hpp"

namespace ventrel_lib::shell {

void PageEvents::unlisten(const std::string& event) {
    auto found = listeners_.find(event);
    if (found == listeners_.end()) return;
    // Two listens need two unlistens: 2 drops to 1 and stays, 1 drops to 0 and the entry goes,
    // because deliver tests presence, not the count.
    if (--found->second <= 0) listeners_.erase(found);
}

void PageEvents::emit(std::string event, nlohmann::json payload) {
    on_main_thread([this, event = std::move(event), payload = std::move(payload)] { deliver(event, payload); });
}

void PageEvents::deliver(const std::string& event, const nlohmann::json& payload) {
    // Checked at delivery, not at emission, so a listener removed in between gets nothing.
    if (!listeners_.contains(event)) return;
    // Nom et charge passent en littéraux JSON : aucun texte ne peut sortir de la chaîne.
    const std::string script = "window.__VENTREL_DELIVER__(" + nlohmann::json(event).dump() + ", " +
                               commands::reply_json_text(payload) + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace ventrel_lib::shell

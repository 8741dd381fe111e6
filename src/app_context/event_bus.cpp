/*
 * Stores handlers under increasing ids and delivers a payload to those registered for exactly that
 * event name.
 */
#include "app_context/event_bus.hpp"

#include <vector>

namespace ventrel_lib::app_context {

EventBus::ListenerId EventBus::listen(std::string event, Handler handler) {
    std::lock_guard guard(mutex_);
    const ListenerId id = next_id_++;
    listeners_.emplace(id, Listener{std::move(event), std::move(handler)});
    return id;
}

void EventBus::unlisten(ListenerId id) {
    std::lock_guard guard(mutex_);
    // An unknown or already removed id erases nothing.
    listeners_.erase(id);
}

void EventBus::emit(std::string_view event, const std::string& payload) {
    // Copie hors du verrou : un auditeur peut écouter ou se retirer pendant l'appel.
    std::vector<Handler> matching;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [id, listener] : listeners_) {
            if (listener.event == event) matching.push_back(listener.handler);
        }
    }
    // Handlers run in id order, which is registration order; one removed after the copy was made
    // still receives this event.
    for (const auto& handler : matching) handler(payload);
}

}  // namespace ventrel_lib::app_context

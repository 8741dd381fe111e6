#pragma once

// Bus d'événements de l'application (côté natif) : liens profonds et autres avis des greffons.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace ventrel_lib::app_context {

class EventBus {
public:
    using Handler = std::function<void(const std::string& payload)>;
    using ListenerId = std::uint64_t;

    ListenerId listen(std::string event, Handler handler);
    void unlisten(ListenerId id);
    // Appelle chaque auditeur de l'événement, sur le fil appelant.
    void emit(std::string_view event, const std::string& payload);

private:
    struct Listener {
        std::string event;
        Handler handler;
    };
    std::mutex mutex_;
    ListenerId next_id_ = 1;
    std::map<ListenerId, Listener> listeners_;
};

}  // namespace ventrel_lib::app_context

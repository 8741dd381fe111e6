#pragma once

// Événements du back-end vers la page : seuls les événements écoutés par la page sont livrés.

#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace ventrel_lib::shell {

class PageEvents {
public:
    explicit PageEvents(WebKitWebView* view) : view_(view) {}

    // Sur le fil principal (appels de la page par le pont).
    void listen(const std::string& event) { ++listeners_[event]; }
    void unlisten(const std::string& event);
    // Un nouveau document repart sans auditeurs.
    void forget_all() { listeners_.clear(); }

    // Depuis n'importe quel fil.
    void emit(std::string event, nlohmann::json payload);

private:
    void deliver(const std::string& event, const nlohmann::json& payload);

    WebKitWebView* view_;
    std::map<std::string, int> listeners_;
};

}  // namespace ventrel_lib::shell

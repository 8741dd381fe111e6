#pragma once

// Pont de la page : reçoit les appels du script injecté, n'accepte que ceux du document de
// l'application porteurs du jeton, passe les opérations intégrées par la table des permissions
// et tout le reste au répartiteur des commandes.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "commands/invoke_handler.hpp"
#include "shell/builtin_operations.hpp"

namespace ventrel_lib::shell {

struct PendingReply;

inline constexpr const char* UNTRUSTED_CALLER = "appel refusé : document hors de l'application";
inline constexpr const char* BRIDGE_FAULT = "erreur interne du pont";

class PageBridge {
public:
    PageBridge(WebKitUserContentManager* content, WebKitWebView* view, app_context::AppHandle app, BuiltinServices services,
               commands::DispatchFunction dispatch);
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    // La réponse immédiate, ou rien quand l'appel est remis au répartiteur (`dispatched` est
    // levé juste avant : c'est lui qui répondra).
    std::optional<commands::CommandReply> handle(const std::string& text, PendingReply reply, bool& dispatched);

    WebKitWebView* view_;
    app_context::AppHandle app_;
    BuiltinServices services_;
    commands::DispatchFunction dispatch_;
    std::string token_;
};

}  // namespace ventrel_lib::shell

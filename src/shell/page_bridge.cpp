#include "shell/page_bridge.hpp"

#include <iostream>
#include <random>

#include "commands/bridge_message.hpp"
#include "commands/json_text_reply.hpp"
#include "app_context/app_origin.hpp"
#include "shell/page_bridge_script.hpp"
#include "shell/permission_table.hpp"

namespace ventrel_lib::shell {

namespace {

using json = nlohmann::json;

std::string random_token() {
    std::random_device source;
    std::string token;
    constexpr char HEX[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token.push_back(HEX[source() % 16]);
    return token;
}

}  // namespace

// Réponse en attente : la référence et le contexte JavaScript pris à la réception.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

namespace {

// Octets bruts vers la page : un ArrayBuffer ne traverse pas la réponse du gestionnaire de
// messages (il arrive en objet vide). Ils passent en base64 dans un tableau d'un seul texte :
// sans perte, un texte ASCII (plus léger à porter qu'un texte aux caractères accentués) que le
// script du pont décode nativement en ArrayBuffer.
JSCValue* byte_reply_value(JSCContext* context, const std::vector<std::uint8_t>& bytes) {
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
    g_ptr_array_add(items, jsc_value_new_string(context, encoded));
    g_free(encoded);
    JSCValue* array = jsc_value_new_array_from_garray(context, items);
    g_ptr_array_unref(items);
    return array;
}

// Répond sur le fil principal, puis rend les références prises à la réception.
void send_reply(PendingReply pending, const commands::CommandReply& answer) {
    JSCValue* value = nullptr;
    if (const auto* bytes = answer.ok ? commands::reply_bytes(answer.value) : nullptr) {
        value = byte_reply_value(pending.context, *bytes);
    } else {
        const std::string envelope = commands::page_reply_envelope(answer.ok, answer.value);
        value = jsc_value_new_string(pending.context, envelope.c_str());
    }
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
    g_object_unref(pending.context);
    webkit_script_message_reply_unref(pending.reply);
}

}  // namespace

PageBridge::PageBridge(WebKitUserContentManager* content, WebKitWebView* view, app_context::AppHandle app,
                       BuiltinServices services, commands::DispatchFunction dispatch)
    : view_(view),
      app_(std::move(app)),
      services_(std::move(services)),
      dispatch_(std::move(dispatch)),
      token_(random_token()) {
    const std::string script = page_bridge_script(token_);
    const std::string allowed = std::string(app_context::APP_ORIGIN) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    const std::string signal = "script-message-with-reply-received::" + std::string(BRIDGE_MESSAGE_HANDLER);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(BRIDGE_MESSAGE_HANDLER).c_str(), nullptr);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
    PendingReply pending{webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
    gchar* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    // Dernier rempart : une exception ne traverse jamais le code C de WebKit. Tant que l'appel
    // n'est pas remis au répartiteur, la page reçoit un refus ; après, c'est lui qui répond.
    bool dispatched = false;
    std::optional<commands::CommandReply> answer;
    try {
        answer = static_cast<PageBridge*>(self)->handle(text != nullptr ? text : "", pending, dispatched);
    } catch (const std::exception& e) {
        std::cerr << "[bridge] faute en traitant un message: " << e.what() << std::endl;
        if (!dispatched) answer = commands::CommandReply{false, BRIDGE_FAULT};
    } catch (...) {
        std::cerr << "[bridge] faute en traitant un message" << std::endl;
        if (!dispatched) answer = commands::CommandReply{false, BRIDGE_FAULT};
    }
    g_free(text);
    if (answer) {
        try {
            send_reply(pending, *answer);
        } catch (...) {
            std::cerr << "[bridge] réponse impossible à écrire" << std::endl;
        }
    }
    return TRUE;
}

std::optional<commands::CommandReply> PageBridge::handle(const std::string& text, PendingReply reply,
                                                         bool& dispatched) {
    // Seul le document de l'application, et seulement par le script injecté, atteint le programme.
    const char* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr || !app_context::is_app_document(uri)) return commands::CommandReply{false, UNTRUSTED_CALLER};
    // Même lecture que partout : profondeur bornée, faute nommée avec sa place, membres répétés
    // relevés. N'importe quel script du document peut poster : refus nommé, et une ligne au journal.
    auto read = commands::read_bridge_message(text);
    if (!read) {
        std::cerr << "[bridge] message refusé: " << read.error() << std::endl;
        return commands::CommandReply{false, read.error()};
    }
    if (read->token != token_) {
        std::cerr << "[bridge] message refusé: jeton absent ou faux (commande « " << read->command << " »)" << std::endl;
        return commands::CommandReply{false, UNTRUSTED_CALLER};
    }
    commands::BridgeMessage& message = *read;
    const std::string& command = message.command;
    const json& args = message.args.object;

    switch (check_permission(command, CallerContext::Local, services_.window.label())) {
        case PermissionVerdict::Refused:
            return commands::CommandReply{false, not_allowed_by_acl(command)};
        case PermissionVerdict::Granted: {
            auto outcome = run_builtin_operation(command, args, services_);
            if (!outcome) return commands::CommandReply{false, outcome.error()};
            return commands::CommandReply{true, std::move(outcome).value()};
        }
        case PermissionVerdict::OwnCommand:
            break;
    }

    dispatched = true;
    dispatch_(commands::CommandCall{
        std::move(message.command), std::move(message.args),
        [reply](commands::CommandReply answer) {
            on_main_thread([reply, answer = std::move(answer)] { send_reply(reply, answer); });
        },
        app_});
    return std::nullopt;
}

}  // namespace ventrel_lib::shell

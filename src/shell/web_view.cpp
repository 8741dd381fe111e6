#include "shell/web_view.hpp"

#include <iostream>
#include <string>
#include <string_view>

#include "app_context/app_origin.hpp"
#include "shell/assets/asset_server.hpp"

namespace ventrel_lib::shell {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Les ressources de la page sont servies depuis la table embarquée, décompressées ici :
// WebKit ne décode pas Content-Encoding pour un schéma propre.
void serve_app_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = serve_asset(path != nullptr ? path : "/");
    if (!asset) {
        finish_with_error(request, asset.error());
        return;
    }
    const auto body_size = static_cast<gint64>(asset->body.size());
    GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, body_size);
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (asset->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
    }
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // Les modules ES se chargent en mode CORS, même depuis leur propre origine.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_context::APP_ORIGIN).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void register_app_scheme(WebKitWebContext* context) {
    const std::string scheme(app_context::APP_SCHEME);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_app_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Pas « local » : WebKit refuserait alors au moteur de carte ses fils de travail (modules ou
    // classiques, « The operation is insecure »).
}

// Une nouvelle fenêtre demandée par la page (l'issue d'un signalement) : une adresse https part au
// navigateur du système, rien d'autre n'est ouvert.
void open_in_browser(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || std::string_view(uri).substr(0, 8) != "https://") return;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::cerr << "[shell] navigateur du système indisponible: " << (error ? error->message : "?") << std::endl;
        if (error != nullptr) g_error_free(error);
    }
}

// Refuse toute navigation hors de l'origine de l'application (cadres : aussi blob: et le serveur
// local) et toute nouvelle fenêtre dans la vue.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        open_in_browser(decision);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !app_context::is_allowed_navigation(uri, false)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Le document principal ne reste jamais hors de l'origine de l'application.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && app_context::is_allowed_navigation(uri, true)) return;
    webkit_web_view_stop_loading(view);
    load_app_page(view, "index.html");
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

}  // namespace

WebViewParts create_web_view(const app_context::WindowRecord& record, bool automation) {
    // Stockage privé : rien de la page (stockage local compris) ne reste d'un lancement à l'autre.
    WebKitWebContext* context = record.incognito ? webkit_web_context_new_ephemeral() : webkit_web_context_new();
    register_app_scheme(context);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                              nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, !record.javascript_disabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Les lignes de la console de la page ([startup], [sqlite]…) rejoignent le journal du processus.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view),
                                              data);
                         }),
                         view);
    }
    return {context, content, view};
}

void load_app_page(WebKitWebView* view, const char* page) {
    const std::string uri = std::string(app_context::APP_ORIGIN) + "/" + page;
    webkit_web_view_load_uri(view, uri.c_str());
}

}  // namespace ventrel_lib::shell

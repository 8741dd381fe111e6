#include "app_context/app_origin.hpp"

namespace ventrel_lib::app_context {

namespace {
// L'origine suivie de la fin de l'autorité : chemin, requête, fragment ou rien.
bool has_origin(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin)) return false;
    const std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}
}  // namespace

bool is_app_document(std::string_view uri) { return has_origin(uri, APP_ORIGIN); }

bool is_allowed_navigation(std::string_view uri, bool main_frame) {
    if (is_app_document(uri)) return true;
    if (main_frame) return false;
    return uri == "about:blank" || uri.starts_with("blob:") || has_origin(uri, LOOPBACK_ORIGIN);
}

}  // namespace ventrel_lib::app_context

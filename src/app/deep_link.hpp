#pragma once

// Liens « ventrel » : ils ramènent la fenêtre principale au premier plan, sans plus.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "app_context/app_handle.hpp"
#include "shell/deep_link_plugin.hpp"

namespace ventrel_lib {

inline constexpr const char* DEEP_LINK_EVENT = shell::DEEP_LINK_NEW_URL_EVENT;

// Charge de l'événement : un tableau JSON d'URL absolues, suivi seulement de blancs.
Result<std::vector<std::string>> parse_deep_link_urls(std::string_view payload);

// Désminimise, montre et donne le focus à la fenêtre « main » ; une requête refusée n'arrête
// pas les suivantes.
void focus_main_window(const app_context::AppHandle& app);

// Lancement suivant : ramène la fenêtre ; ses arguments et son dossier ne sont pas lus.
void single_instance_callback(const app_context::AppHandle& app, const std::vector<std::string>& args,
                              const std::string& cwd);

// Les URL ne sont ni ouvertes, ni transmises, ni journalisées.
void on_deep_link(const app_context::AppHandle& app, const std::string& payload);

}  // namespace ventrel_lib

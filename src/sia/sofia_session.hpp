#pragma once

// Session anonyme de SOFIA rejouée comme un navigateur : page du formulaire (cookie de session),
// préparation gardée dans la session, puis demande de l'exposé, dont le texte est dans l'élément
// « Message » de la page répondue.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/http_exchange.hpp"
#include "runtime/runtime.hpp"
#include "sia/pib_fields.hpp"
#include "sia/sia_settings.hpp"

namespace ventrel_lib::sia {

// Nom → valeur seulement (ni attributs, ni expiration) ; un cookie du même nom remplace l'ancien.
using CookieJar = std::map<std::string, std::string>;

// Chaque octet hors « A-Z a-z 0-9 - . _ ~ » devient « %XX » (espace comprise).
std::string urlencoding_encode(std::string_view text);

// Les cookies des en-têtes Set-Cookie (valeurs en ASCII visible ou tabulation) : nom et valeur
// avant le premier « ; ».
void collect_cookies(CookieJar& jar, const http::ResponseHeaders& headers);

// « nom=valeur » joints par « ; ».
std::string cookie_header(const CookieJar& jar);

// Texte entre « <div id="Message"> » et le « </div> » suivant, sans blancs autour et les entités
// remplacées ; rien si l'un manque.
std::optional<std::string> extract_sling_message(std::string_view page);

// Un envoi de formulaire à SOFIA ; le corps est lu quel que soit le statut.
runtime::Task<Result<http::HttpResponse, http::HttpError>> post_sofia_form(const SiaSettings& settings,
                                                                           const FormFields& fields,
                                                                           std::string cookie, std::string referer);

// La session entière ; l'exposé tel que SOFIA l'a mis dans son message, ou le message d'échec.
runtime::Task<Result<std::string>> run_pib_session(const SiaSettings& settings, FormFields save_fields,
                                                   FormFields bulletin_fields, std::string_view page_path);

// Corps d'une réponse de SOFIA comme texte UTF-8.
std::string sofia_text(const http::HttpResponse& response);

}  // namespace ventrel_lib::sia

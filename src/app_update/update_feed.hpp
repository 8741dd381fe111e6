#pragma once

// Flux des mises à jour : « version », « notes », « pub_date » et « platforms » (clé
// « {cible}-{architecture} », valeurs « url » et « signature »). Textes d'échec en anglais,
// ceux du programme de mise à jour que la page classe.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "common/semver.hpp"

namespace ventrel_lib::app_update {

struct UpdateRecord {
    std::string version;
    std::optional<std::string> notes;
    nlohmann::json pub_date;  // tel que servi (texte attendu)
    std::string url;
    std::string signature;
    nlohmann::json raw;
};

// HTTPS, ou HTTP vers la boucle locale seulement (flux et archives).
bool is_allowed_update_address(std::string_view url);

// Le modèle « …/{{target}}-{{arch}}/latest.json » rempli.
std::string feed_url(std::string_view url_template, std::string_view target, std::string_view arch);

// La mise à jour proposée si la version du flux suit `current`, sinon nullopt.
Result<std::optional<UpdateRecord>> parse_update_feed(std::string_view body, std::string_view platform_key,
                                                      const SemanticVersion& current);

}  // namespace ventrel_lib::app_update

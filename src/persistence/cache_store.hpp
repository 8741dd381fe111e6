#pragma once

// Cache partagé de valeurs JSON : (famille, clé) → valeur, avec la rétention de sa famille.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::persistence {

// Une lecture ne réécrit l'heure de lecture qu'au-delà d'une heure depuis la précédente.
inline constexpr std::int64_t CACHE_READ_TOUCH_INTERVAL_MS = 3'600'000;
// Une écriture sur vingt (toutes familles connues confondues) purge sa famille.
inline constexpr std::uint32_t CACHE_PURGE_EVERY_PUTS = 20;
// Bornes des noms venus de la page : une clé de cache n'est jamais un document.
inline constexpr std::size_t MAX_CACHE_NAMESPACE_BYTES = 128;
inline constexpr std::size_t MAX_CACHE_KEY_BYTES = 1024;

// Le texte rangé tel quel, ou rien quand la ligne n'existe pas. put_cache est le seul à écrire
// value_json, toujours le texte de to_json_text : le texte est du JSON compact valide, clés dans l'ordre
// des octets, tel que la page le reçoit.
Result<std::optional<std::string>> get_cache_text(AppDb& db, std::string_view name, std::string_view key);
// La valeur, ou rien quand la ligne n'existe pas.
Result<std::optional<nlohmann::json>> get_cache(AppDb& db, std::string_view name, std::string_view key);
Status put_cache(AppDb& db, std::string_view name, std::string_view key, const nlohmann::json& value);
// Le texte est déjà celui que to_json_text écrirait de la valeur (compact_json_text, lecteur du
// pont) : rangé tel quel, mêmes noms vérifiés, même rétention.
Status put_cache_text(AppDb& db, std::string_view name, std::string_view key, std::string_view compact_text);
Status delete_cache_namespace(AppDb& db, std::string_view name);

}  // namespace ventrel_lib::persistence

#pragma once

// État des données cartographiques pour la page : fond mondial prêt ou non, pays installés et
// complets, adresses de la boucle locale de chaque fichier, emprises des pays et des continents,
// version du relief. Refait du disque et des métadonnées à chaque appel : rien n'est gardé.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_context/data_folders.hpp"
#include "commands/command_context.hpp"
#include "commands/command_call.hpp"
#include "common/result.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/installed_metadata.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::oaci_data {

// « http://127.0.0.1:14300/oaci-data/{nom}?v={taille}-{ms} » ; le nom est codé comme un seul
// segment de chemin, pour qu'un « ? », un « # », un « % » ou une espace ne fasse pas une autre adresse.
std::string oaci_file_address(std::string_view name, std::uint64_t size, std::uint64_t modified_ms);
// Sans requête (agglomérations).
std::string oaci_short_address(std::string_view name);

// SHA-256 en 64 chiffres minuscules de l'empreinte du relief mondial, des sources du relief de
// chaque pays et de l'état des fichiers qui les décrivent.
std::string terrain_version(const std::filesystem::path& root, const OaciMetadata& metadata);

// L'objet d'état, membres dans l'ordre de la page ; seule faute : « dossier DATA OACI non initialisé ».
Result<nlohmann::ordered_json> read_oaci_data_status(const app_context::DataFolders& folders);

// Commande de la page : le travail passe par le groupe bloquant.
runtime::Task<commands::CommandResult> get_oaci_data_status(commands::CommandContext context);

}  // namespace ventrel_lib::oaci_data

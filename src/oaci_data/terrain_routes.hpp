#pragma once

// Routes /dem/terrarium/:z/:x/:y et /dem/hypsometric/:z/:x/:y du serveur de la boucle locale :
// tuile d'une archive de relief précalculée quand elle l'a, sinon rendue (niveaux 6 à 12).

#include <cstdint>
#include <optional>
#include <string>

#include "app_context/data_folders.hpp"
#include "oaci_data/data_root.hpp"
#include "loopback/route.hpp"
#include "oaci_data/rendered_terrain.hpp"

namespace ventrel_lib::oaci_data {

enum class TerrainKind { Terrarium, Hypsometric };

// Octets stockés d'une tuile : une part du fichier de l'archive, ou un texte.
using StoredTerrainTile = loopback::ReplyBody::value_type;

// La tuile dans les archives installées (monde jusqu'au niveau 5, pays de la région qui contient
// le centre d'abord, du niveau 6 au niveau 11) ; rien sinon. Bloquant : lit les métadonnées et
// ouvre les archives.
std::optional<StoredTerrainTile> precomputed_terrain_tile(const app_context::DataFolders& folders, TerrainKind kind,
                                                          std::uint8_t z, std::uint32_t x, std::uint32_t y);

// La même sans rien lire, ouvrir ni décompresser, quand les archives à consulter sont déjà
// ouvertes, leurs feuilles utiles décodées et les pays connus depuis le dernier vidage des
// caches ; sinon rien (il faut l'appel bloquant).
std::optional<std::optional<StoredTerrainTile>> opened_terrain_tile(TerrainKind kind, std::uint8_t z, std::uint32_t x,
                                                                    std::uint32_t y);

runtime::Task<loopback::Response> serve_dem_tile(const loopback::RouteRequest& request,
                                                 const app_context::DataFolders& folders, TerrainKind kind,
                                                 const TerrainRenderer& renderer);

// Gestionnaires des deux routes, sur ces dossiers et le vrai rendu.
loopback::Handler dem_terrarium_handler(const app_context::DataFolders& folders);
loopback::Handler dem_hypsometric_handler(const app_context::DataFolders& folders);

}  // namespace ventrel_lib::oaci_data

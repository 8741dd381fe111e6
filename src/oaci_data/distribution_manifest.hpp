#pragma once

// Manifeste de la distribution des cartes (« oaci-manifest.json ») : fond mondial, paquets
// par pays et polices de glyphes. Un manifeste lu ne change plus.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

namespace ventrel_lib::oaci_data {

struct DistributedArtifact {
    std::string file;
    std::string key;
    std::uint64_t size = 0;
    std::string sha256;
};

// Archives de relief précalculé : élévation Terrarium et teintes hypsométriques.
struct DistributedTerrainRasters {
    std::optional<DistributedArtifact> terrarium;
    std::optional<DistributedArtifact> hypsometric;
};

struct DistributedWorld {
    std::string version;
    std::string source_build;
    std::uint8_t min_zoom = 0;
    std::uint8_t max_zoom = 0;
    // Ouest, sud, est, nord, en degrés.
    std::array<double, 4> bounds{};
    DistributedArtifact pmtiles;
    DistributedTerrainRasters terrain_rasters;
};

struct DistributedCountry {
    std::string version;
    DistributedArtifact pmtiles;
    std::vector<DistributedArtifact> terrain;
    DistributedTerrainRasters terrain_rasters;
    std::vector<DistributedArtifact> agglomerations;
    DistributedArtifact peak;
    DistributedArtifact railway;
};

struct DistributedFont {
    std::string font;
    std::string range;
    std::string key;
    std::uint64_t size = 0;
    std::string sha256;
};

struct OaciDistributionManifest {
    std::uint32_t schema_version = 0;
    std::optional<DistributedWorld> world;
    // Clé : le code tel qu'écrit dans le manifeste.
    std::unordered_map<std::string, DistributedCountry> countries;
    std::vector<DistributedFont> fonts;
};

// Faute : le texte du lecteur JSON (clé manquante, répétée, type ou valeur hors limites…).
Result<OaciDistributionManifest> deserialize_distribution_manifest(std::string_view bytes);

}  // namespace ventrel_lib::oaci_data

#pragma once

// Pair de boucle locale qui tient lieu de l'API de données du NOAA Aviation Weather Center, en
// HTTPS avec l'autorité des tests : GET /api/data/metar et /api/data/taf avec `ids` (codes
// séparés par des virgules) et `format=json`, réponse en tableau JSON de rapports (204 quand
// aucune station demandée n'en a). Chaque station demandée reçoit un METAR et un TAF bâtis sur
// l'heure courante, la catégorie de vol tirée de son code ; quelques stations ont un texte fixe.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/upstream_peer.hpp"

namespace ventrel_test {

class NoaaPeer {
public:
    NoaaPeer();

    // « https://localhost:port/api/data », l'adresse de base telle que l'application la reçoit.
    std::string base_url() const;

    struct Switches {
        std::optional<PeerReply> metar_reply = std::nullopt;  // réponse imposée aux demandes METAR
        std::optional<PeerReply> taf_reply = std::nullopt;    // réponse imposée aux demandes TAF
        std::set<std::string> without_reports = {};  // stations sans rapport
        std::set<std::string> without_taf = {};      // stations sans TAF
    };
    void set(Switches switches);

    std::vector<PeerRequest> requests() const;

    // Rapports d'une station à l'instant donné (secondes depuis l'époque), tels que le pair les sert.
    static nlohmann::json metar_item(const std::string& icao, long long now_s);
    static nlohmann::json taf_item(const std::string& icao, long long now_s);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<UpstreamPeer> peer_;
};

}  // namespace ventrel_test

#pragma once

// Pair de boucle locale qui tient lieu de l'hôte des mises à jour, en HTTPS avec l'autorité des
// tests : le flux « /app/v1/{cible}-{architecture}/latest.json » (JSON, ou 204 sans mise à jour)
// et les archives sous « /download/{nom} ». Chaque réponse est posée par l'essai.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/upstream_peer.hpp"

namespace ventrel_test {

class UpdatePeer {
public:
    UpdatePeer();

    // « https://localhost:port », l'origine du flux telle que l'application la reçoit.
    std::string base_url() const;
    // Chemin du flux de cette machine (« /app/v1/linux-x86_64/latest.json »).
    static std::string feed_path();
    std::string archive_url(const std::string& name) const;

    void serve_feed(PeerReply reply);
    void serve_archive(const std::string& name, PeerReply reply);

    // Un flux de la forme publiée, pour cette machine.
    static nlohmann::json feed(const std::string& version, const std::string& url, const std::string& signature,
                               const std::string& notes = "Corrections.", const std::string& pub_date =
                                                                              "2026-12-01T08:00:00Z");

    std::vector<PeerRequest> requests() const;
    // Attend (au plus `limit`) qu'une archive soit demandée.
    bool wait_for_download(std::chrono::milliseconds limit) const;

    struct State {
        std::mutex mutex;
        PeerReply feed{204};
        std::map<std::string, PeerReply> archives;
    };

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<UpstreamPeer> peer_;
};

}  // namespace ventrel_test

#pragma once

// Pair de boucle locale qui tient lieu de distribution météo, en HTTPS avec l'autorité des
// tests : objets sous « /weather/v1/{clé} », plages « bytes=a-b » et « bytes=a- » (206 et
// Content-Range), ETag fort par objet, révision changée à la demande (même au milieu d'une
// lecture), pannes par clé. Il compte les requêtes de chaque clé.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peers/upstream_peer.hpp"

namespace ventrel_test {

enum class WeatherFault {
    None,
    IgnoreRange,        // 200 et tout l'objet
    CaptivePortal,      // 200 et une page HTML, quelle que soit la plage
    WrongContentRange,  // 206 annoncé à partir de 0
    WeakEtag,           // ETag « W/… »
    NoEtag,
    HugeTotal,          // Content-Range annonce un total proche de 2^63
};

class WeatherPeer {
public:
    WeatherPeer();
    ~WeatherPeer();

    // « https://localhost:port/weather/v1 ».
    std::string base_url() const;

    // Pose (ou remplace) un objet ; sa révision devient « "{etag}" ».
    void put(const std::string& key, std::string bytes, const std::string& etag = "r1");
    // Pose chaque fichier du dossier sous sa clé relative (révision « "demo" »).
    void put_folder(const std::filesystem::path& folder);
    void set_fault(const std::string& key, WeatherFault fault);
    // Silence avant chaque réponse.
    void set_delay(std::chrono::milliseconds delay);
    // Appelé avant chaque réponse, sans verrou tenu : un test peut y changer une révision.
    void on_request(std::function<void(const PeerRequest&)> hook);

    std::vector<PeerRequest> requests() const;
    // Requêtes de cette clé (chemin sans « /weather/v1/ »).
    std::vector<PeerRequest> requests_for(const std::string& key) const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<UpstreamPeer> peer_;
};

// Une archive de `length` octets qui commence par la magie PMTiles v3 ; octets tirés de `seed`.
std::string fake_archive(std::size_t length, unsigned seed = 1);

}  // namespace ventrel_test

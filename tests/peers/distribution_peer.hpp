#pragma once

// Pair de boucle locale qui tient lieu de distribution des cartes : un dossier sert de magasin
// d'objets sous « /oaci/v1/{clé} », avec reprise « Range: bytes=N- » (206 et Content-Range) et
// des pannes à la demande, par clé. Les corps partent du disque par morceaux : le pair ne garde
// jamais un fichier entier en mémoire.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ventrel_test {

enum class DistributionFault {
    None,
    NotFound,           // 404
    ServerError,        // 500
    IgnoreRange,        // 200 et tout le fichier, même sur une reprise
    WrongContentRange,  // 206 annoncé « bytes 0-… » sur une reprise
    CapitalisedUnit,    // 206 juste, unité écrite « Bytes » (permis : l'unité est sans casse)
    ShortBody,          // le dernier octet manque (longueur annoncée cohérente)
    LongBody,           // un octet de plus que le fichier
    WrongBody,          // même taille, un octet changé
    Slow,               // morceaux de 16 Kio espacés de 20 ms
};

struct DistributionRequest {
    std::string key;            // décodée, sans la requête
    std::string query;          // après « ? », telle que reçue
    std::string range;          // en-tête Range, vide sans reprise
    std::string cache_control;  // en-tête Cache-Control
};

// Réponse rendue par un répondeur de liste.
struct PeerReply {
    unsigned status = 200;
    std::string body;
};

class DistributionPeer {
public:
    // `prefix` : chemin des objets, sans « / » final.
    explicit DistributionPeer(std::filesystem::path folder, std::string prefix = "/oaci/v1");
    ~DistributionPeer();
    DistributionPeer(const DistributionPeer&) = delete;
    DistributionPeer& operator=(const DistributionPeer&) = delete;

    // « http://127.0.0.1:{port}{préfixe} ».
    std::string base_url() const;
    const std::filesystem::path& folder() const { return folder_; }

    void set_fault(const std::string& key, DistributionFault fault);
    // Appelé à chaque requête, avant la réponse, sur le fil du pair.
    void on_request(std::function<void(const DistributionRequest&)> hook);

    // Répond à « {préfixe}/ » (liste des objets), sur le fil du pair ; reçoit la requête brute.
    void on_listing(std::function<PeerReply(const DistributionRequest&)> listing);

    std::vector<DistributionRequest> requests() const;
    // Requêtes d'objets de cette clé.
    std::size_t count(const std::string& key) const;
    // Plus grand nombre de réponses envoyées en même temps.
    std::size_t max_in_flight() const;

    struct State;

private:
    std::filesystem::path folder_;
    std::string prefix_;
    std::unique_ptr<State> state_;
};

}  // namespace ventrel_test

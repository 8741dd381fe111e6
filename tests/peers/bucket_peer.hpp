#pragma once

// Pair de boucle locale qui tient lieu du seau des exports openAIP : la liste des objets au format
// ListObjectsV2 (pages, jetons de suite, échappements XML) et les objets par clé, servis par le
// pair de distribution sous « /openaip-system-exports ».

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/distribution_peer.hpp"

namespace ventrel_test {

struct ListedObject {
    std::string key;   // échappée par le pair
    std::string size;  // texte brut de « Size »
};

class BucketPeer {
public:
    explicit BucketPeer(std::filesystem::path folder);

    // « http://127.0.0.1:{port}/openaip-system-exports ».
    std::string base_url() const { return objects.base_url(); }

    // Pose l'objet dans le dossier ; `listed` l'ajoute aussi à la liste, avec sa taille.
    void put(const std::string& key, const std::string& content, bool listed = true);
    // Ajoute à la liste une clé sans objet.
    void list(ListedObject object);
    void set_page_size(std::size_t keys);
    // La page (comptée de 0) répond ce statut, sans liste.
    void fail_page(std::size_t page, unsigned status);
    // La page rend ce corps tel quel.
    void replace_page(std::size_t page, std::string body);
    // Les jetons de suite rendus par le pair, qui doivent revenir tels quels.
    static std::string token_for(std::size_t page);

    // Requêtes de liste reçues, décodées : nom → valeur, dans l'ordre d'arrivée.
    std::vector<std::multimap<std::string, std::string>> listing_requests() const;
    // Requêtes de liste brutes (après « ? »).
    std::vector<std::string> listing_queries() const;

    DistributionPeer objects;

private:
    PeerReply listing(const DistributionRequest& request);

    mutable std::mutex mutex_;
    std::vector<ListedObject> listed_;
    std::size_t page_size_ = 1000;
    std::map<std::size_t, unsigned> failed_pages_;
    std::map<std::size_t, std::string> replaced_pages_;
};

// « &<>"' » échappés pour un texte d'élément XML.
std::string xml_escaped(std::string_view text);

}  // namespace ventrel_test

#pragma once

// Table des fichiers de la page embarqués dans le programme : clé exacte vers octets Brotli,
// plus la liste des empreintes des scripts. Immuable, partagée par toutes les requêtes.

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ventrel_lib::shell {

struct AssetEntry {
    // Chemin relatif au dossier de la page, séparateurs « / » et « / » initial : « /index.html ».
    std::string_view key;
    // Octets du fichier compressés en Brotli.
    std::string_view compressed;
};

class AssetTable {
public:
    // Les vues doivent rester valides aussi longtemps que la table (données statiques, ou tenues
    // par l'appelant). Une clé répétée garde sa première entrée.
    AssetTable(std::vector<AssetEntry> entries, std::vector<std::string_view> script_hashes);

    // Table produite à la construction depuis le dossier de la page ; indexée au premier appel.
    static const AssetTable& embedded();

    // Recherche exacte d'une clé, sans parcours.
    std::optional<AssetEntry> find(std::string_view key) const;

    const std::vector<AssetEntry>& entries() const { return entries_; }
    // Sources « 'sha256-…' », une par script de la table.
    const std::vector<std::string_view>& script_hashes() const { return script_hashes_; }

private:
    std::vector<AssetEntry> entries_;
    std::vector<std::string_view> script_hashes_;
    std::unordered_map<std::string_view, std::string_view> index_;
};

}  // namespace ventrel_lib::shell

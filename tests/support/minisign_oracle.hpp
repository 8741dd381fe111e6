#pragma once

// Signatures faites par le minisign de Debian (oracle des essais, jamais livré) avec une clé
// jetable créée dans un dossier temporaire. Sans le programme, available() est faux et les
// essais qui en dépendent sont sautés.

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace ventrel_test {

class MinisignOracle {
public:
    static bool available();

    MinisignOracle();

    // Texte de deux lignes du fichier .pub, et sa forme de configuration (base64 d'un seul tenant).
    std::string public_key_text() const;
    std::string public_key_setting() const;

    // Texte du fichier .minisig ; `legacy` : signature du fichier lui-même (« Ed ») au lieu de
    // son empreinte BLAKE2b (« ED »).
    std::string sign(const std::string& bytes, const std::string& trusted_comment, bool legacy = false) const;

    // minisign -V accepte-t-il ce fichier et cette signature ?
    bool verifies(const std::string& bytes, const std::string& signature_text) const;

private:
    TempDir dir_;
};

}  // namespace ventrel_test

#pragma once

// Clé RSA de signature du serveur de comptes (OpenSSL) : jetons RS256 et clé publique en JWK.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace ventrel_account_server {

class Rs256Key {
public:
    // Nouvelle clé de 2048 bits.
    static ventrel_lib::Result<Rs256Key> generate();
    // Relue d'un PEM PKCS#8 (clé privée).
    static ventrel_lib::Result<Rs256Key> from_pem(std::string_view pem);

    Rs256Key(Rs256Key&&) noexcept;
    Rs256Key& operator=(Rs256Key&&) noexcept;
    ~Rs256Key();

    std::string private_pem() const;
    std::string public_pem() const;
    // Empreinte du module, stable d'un lancement à l'autre.
    const std::string& kid() const { return kid_; }
    // {"kty","kid","n","e","alg","use"}.
    nlohmann::json public_jwk() const;
    // Signature RS256 (PKCS#1 v1.5, SHA-256) du texte, en octets.
    ventrel_lib::Result<std::string> sign(std::string_view input) const;
    bool verify(std::string_view input, std::string_view signature) const;

private:
    struct Pkey;
    explicit Rs256Key(std::unique_ptr<Pkey> key);
    std::unique_ptr<Pkey> key_;
    std::string kid_;
};

// En-tête et contenu encodés, puis la signature : « a.b.c ».
ventrel_lib::Result<std::string> signed_jwt(const Rs256Key& key, const nlohmann::json& header,
                                            const nlohmann::json& payload);

}  // namespace ventrel_account_server

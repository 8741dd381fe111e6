#pragma once

// Signatures minisign vérifiées avec OpenSSL : Ed25519 sur le fichier (« Ed ») ou sur son
// empreinte BLAKE2b-512 (« ED », préhachée), puis la signature globale qui couvre le
// commentaire de confiance. Les textes d'échec sont ceux du programme de mise à jour (anglais) :
// la page les classe d'après « minisign » et « signature ».

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ventrel_lib::app_update {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // sans « trusted comment: »
    std::array<std::uint8_t, 64> global_signature{};
};

// Le texte de deux lignes d'un fichier .pub, ce texte encodé en base64 (forme de la
// configuration) ou sa seule ligne de clé.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Le texte de quatre lignes d'un fichier .minisig, ou ce texte encodé en base64 (forme du flux).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Vérifie la signature du message puis la signature globale (commentaire de confiance compris).
// `blake2b` : l'empreinte BLAKE2b-512 du message, déjà calculée au fil de la réception.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view message,
                       const std::string* blake2b = nullptr);

// BLAKE2b-512 au fil des morceaux (forme préhachée « ED »).
class Blake2b512 {
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;
    void update(std::string_view bytes);
    // Les 64 octets de l'empreinte, ou nullopt si OpenSSL a échoué.
    std::optional<std::string> finish();

private:
    struct Context;
    Context* context_;
};

// La valeur du champ « version: » du commentaire de confiance, s'il y en a un.
std::optional<std::string> trusted_comment_version(std::string_view trusted_comment);

}  // namespace ventrel_lib::app_update

namespace ventrel_lib::app_update {

// L'archive d'une version publiée : signature valide pour la clé configurée, et version du
// commentaire de confiance égale à celle du flux (une archive plus ancienne, bien signée, ne
// peut pas être resservie sous un numéro plus récent).
Status verify_release_signature(std::string_view public_key_setting, std::string_view signature_text,
                                std::string_view feed_version, std::string_view archive,
                                const std::string* archive_blake2b = nullptr);

}  // namespace ventrel_lib::app_update

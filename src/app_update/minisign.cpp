/*
 * Turns minisign key and signature text into fixed-size byte arrays, then checks an archive
 * against them through OpenSSL's EVP interface. The full path runs in verify_release_signature:
 * parse the key, parse the signature, verify both signatures, then compare the signed version with
 * the one in the feed. A failure at any of these steps ends the path with its own message, so the
 * version is read from the trusted comment only once the global signature has covered it.
 * Blake2b512 builds the digest chunk by chunk, and verify_minisign can take that digest instead of
 * hashing the whole message.
 */
#include "app_update/minisign.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "common/base64.hpp"

namespace ventrel_lib::app_update {

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Two algorithm letters, an eight-byte key id and the key itself: 42 decoded bytes. A signature
// line has the same head before its 64 signature bytes, hence 74.
constexpr std::size_t KEY_LINE_BYTES = 2 + 8 + 32;
constexpr std::size_t SIGNATURE_LINE_BYTES = 2 + 8 + 64;

// Lignes LF ou CRLF ; une dernière ligne vide (fin de fichier) ne compte pas.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\n\nb\n" gives "a", ""
    // and "b": empty lines in the middle count, so the line positions used by the parsers stay
    // fixed.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Un texte déjà en clair, ou encodé en base64 d'un seul tenant (configuration, flux).
std::optional<std::string> plain_text(std::string_view text) {
    if (text.starts_with(UNTRUSTED_PREFIX)) return std::string(text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    // The decoded text must also start with the comment prefix. A bare key line is valid base64
    // too, but decodes to binary, so it yields nullopt here and parse_minisign_public_key then
    // treats it as the key line.
    auto decoded = base64_decode(text);
    if (decoded && decoded->starts_with(UNTRUSTED_PREFIX)) return decoded;
    return std::nullopt;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& target, std::string_view source) {
    // Copies N bytes without looking at the source's length, so callers must check the decoded
    // size first.
    std::memcpy(target.data(), source.data(), N);
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, const std::uint8_t* signature,
                    std::string_view message) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    // Ed25519 hashes internally, so no digest type is given and the message must be passed in one
    // EVP_DigestVerify call rather than in chunks. The signature pointer must reach 64 readable
    // bytes. A failed allocation or setup returns false, just like a wrong signature.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> blake2b_512(std::string_view message) {
    std::string digest(64, '\0');
    unsigned int length = 0;
    if (EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                   EVP_blake2b512(), nullptr) != 1 ||
        length != 64) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace

struct Blake2b512::Context {
    std::unique_ptr<EVP_MD_CTX, MdContextFree> md{EVP_MD_CTX_new()};
    // Stays true only while every OpenSSL call has succeeded; after one failure, update does
    // nothing and finish returns nullopt, so a digest missing some chunks is never handed out.
    bool ok = false;
};

// The object owns this raw pointer and the destructor deletes it; the deleted copy operations in
// the header prevent a double delete.
Blake2b512::Blake2b512() : context_(new Context) {
    context_->ok = context_->md && EVP_DigestInit_ex(context_->md.get(), EVP_blake2b512(), nullptr) == 1;
}

Blake2b512::~Blake2b512() { delete context_; }

void Blake2b512::update(std::string_view bytes) {
    if (context_->ok) context_->ok = EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> Blake2b512::finish() {
    std::string digest(64, '\0');
    unsigned int length = 0;
    // Finalizing ends the OpenSSL context, so finish belongs once, after the last update.
    if (!context_->ok || EVP_DigestFinal_ex(context_->md.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 ||
        length != 64) {
        return std::nullopt;
    }
    return digest;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    std::string key_line;
    if (auto plain = plain_text(text)) {
        const auto lines = lines_of(*plain);
        if (lines.size() < 2) return fail("minisign: invalid public key: missing key line");
        key_line = std::string(lines[1]);
    } else {
        key_line = std::string(text);
    }
    const auto bytes = base64_decode(key_line);
    // The exact size check makes the slices below safe to copy: bytes 2 to 9 are the key id, bytes
    // 10 to 41 the key.
    if (!bytes || bytes->size() != KEY_LINE_BYTES) return fail("minisign: invalid public key encoding");
    if (!bytes->starts_with("Ed")) return fail("minisign: unsupported public key algorithm");
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const auto plain = plain_text(text);
    if (!plain) return fail("minisign: invalid signature: not a minisign signature file");
    const auto lines = lines_of(*plain);
    // Expected order: untrusted comment, signature, trusted comment, global signature. Lines after
    // the fourth are ignored.
    if (lines.size() < 4) return fail("minisign: invalid signature: incomplete file");
    const auto signature_bytes = base64_decode(lines[1]);
    if (!signature_bytes || signature_bytes->size() != SIGNATURE_LINE_BYTES) {
        return fail("minisign: invalid signature encoding");
    }
    MinisignSignature signature;
    const std::string_view algorithm = std::string_view(*signature_bytes).substr(0, 2);
    // Case matters: "ED" means the signature covers the BLAKE2b-512 digest, "Ed" the message
    // itself.
    if (algorithm == "ED") {
        signature.prehashed = true;
    } else if (algorithm != "Ed") {
        return fail("minisign: unsupported signature algorithm");
    }
    copy_bytes(signature.key_id, std::string_view(*signature_bytes).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*signature_bytes).substr(10, 64));
    if (!lines[2].starts_with(TRUSTED_PREFIX)) return fail("minisign: invalid signature: missing trusted comment");
    // The prefix includes its trailing space, and lines_of has removed any carriage return. What
    // is left must match the signed comment byte for byte, since verify_minisign feeds it to the
    // global check.
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    const auto global_bytes = base64_decode(lines[3]);
    if (!global_bytes || global_bytes->size() != 64) return fail("minisign: invalid global signature encoding");
    copy_bytes(signature.global_signature, *global_bytes);
    return signature;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view message,
                       const std::string* blake2b) {
    // Comparing ids first gives a wrong key its own message; the proof itself comes from the two
    // Ed25519 checks below.
    if (signature.key_id != key.key_id) {
        return fail("minisign: the signature was made with another key than the configured public key");
    }
    std::string digest;
    // With a 64-byte digest supplied, the message is not read, so the caller must have computed it
    // over those same bytes. A digest of another size is ignored and the message is hashed here.
    if (signature.prehashed && blake2b != nullptr && blake2b->size() == 64) {
        digest = *blake2b;
    } else if (signature.prehashed) {
        auto hashed = blake2b_512(message);
        if (!hashed) return fail("minisign: BLAKE2b-512 unavailable");
        digest = std::move(*hashed);
    }
    // This view may point into digest, which is why digest is declared outside the branches.
    const std::string_view signed_bytes = signature.prehashed ? std::string_view(digest) : message;
    if (!ed25519_verify(key.key, signature.signature.data(), signed_bytes)) {
        return fail("minisign: signature verification failed");
    }
    // La signature globale couvre la signature et le commentaire : un commentaire changé est refusé.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global_message += signature.trusted_comment;
    if (!ed25519_verify(key.key, signature.global_signature.data(), global_message)) {
        return fail("minisign: trusted comment signature verification failed");
    }
    return {};
}

std::optional<std::string> trusted_comment_version(std::string_view trusted_comment) {
    constexpr std::string_view FIELD = "version:";
    std::size_t at = 0;
    while (at < trusted_comment.size()) {
        // Tokens are split at single spaces or tabs, and the first match wins:
        // "timestamp:1\tversion:1.2.3" gives "1.2.3". Doubled separators only produce empty
        // tokens, while a bare "version:" gives an empty string, not nullopt.
        const std::size_t end = trusted_comment.find_first_of(" \t", at);
        const std::string_view token = trusted_comment.substr(at, end == std::string_view::npos ? end : end - at);
        if (token.starts_with(FIELD)) return std::string(token.substr(FIELD.size()));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace ventrel_lib::app_update

namespace ventrel_lib::app_update {

Status verify_release_signature(std::string_view public_key_setting, std::string_view signature_text,
                                std::string_view feed_version, std::string_view archive,
                                const std::string* archive_blake2b) {
    auto key = parse_minisign_public_key(public_key_setting);
    if (!key) return std::move(key).failure();
    auto signature = parse_minisign_signature(signature_text);
    if (!signature) return std::move(signature).failure();
    if (auto verified = verify_minisign(*key, *signature, archive, archive_blake2b); !verified) return verified;
    const auto signed_version = trusted_comment_version(signature->trusted_comment);
    if (!signed_version) return fail("minisign: the trusted comment carries no version");
    // Compared as text, not by version order, so "v1.2.3" and "1.2.3" differ. parse_update_feed
    // has already dropped a leading "v" from the version it records.
    if (*signed_version != feed_version) {
        return fail("minisign: the signed version " + *signed_version + " does not match the feed version " +
                    std::string(feed_version));
    }
    return {};
}

}  // namespace ventrel_lib::app_update

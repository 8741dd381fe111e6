/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and renders them as hex. Any number of
 * update calls feed one context, and finish closes it and prepares it for the next message. An
 * OpenSSL failure ends the process through panic, so callers have no error to handle.
 */
#include "common/sha256.hpp"

#include <openssl/evp.h>

#include "common/panic.hpp"

namespace ventrel_lib {

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

// Une faute d'OpenSSL sur SHA-256 en mémoire ne peut venir que d'un manque de mémoire.
void check(int done) {
    if (done != 1) panic("SHA-256 indisponible");
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (context_->ctx == nullptr) panic("SHA-256 indisponible");
    check(EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr));
}

// Defined here, where Context is complete, as unique_ptr needs for deletion. A moved-from hasher
// has no context and may only be destroyed or assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) { check(EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size())); }

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int size = 0;
    check(EVP_DigestFinal_ex(context_->ctx, digest.data(), &size));
    // Final leaves the context unusable until it is initialised again.
    check(EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr));
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

std::string hex_lower(const Sha256Digest& digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (auto byte : digest) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0f];
    }
    return text;
}

}  // namespace ventrel_lib

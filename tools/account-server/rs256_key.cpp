/*
 * Wraps an OpenSSL RSA key that signs and verifies RS256 messages and exports itself as PEM or as
 * a public JWK. Keys come from generation or from PEM text, and both factories check the handle
 * before the private constructor derives the key identifier from the modulus. The same key
 * material therefore gets the same identifier after being saved and reloaded. Signing and
 * verifying use a fresh digest context for each call, so no state is kept between messages. Token
 * building sits on top: it encodes header and payload, signs that exact text and appends the
 * signature.
 */
#include "rs256_key.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <vector>

#include "common/base64url.hpp"
#include "common/sha256.hpp"

namespace ventrel_account_server {

using ventrel_lib::fail;
using ventrel_lib::Result;

// Sole owner of the OpenSSL handle. EVP_PKEY_free accepts null, so a factory can abandon a holder
// whose generation or parsing failed.
struct Rs256Key::Pkey {
    EVP_PKEY* pkey = nullptr;
    ~Pkey() { EVP_PKEY_free(pkey); }
};

namespace {

// The null pointer makes OpenSSL allocate the number, hence the BN_free. The result is big-endian
// without leading zeros, the form a JWK expects: exponent 65537 gives the three bytes 01 00 01.
std::string big_number_bytes(const EVP_PKEY* pkey, const char* name) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &number) != 1) return {};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    BN_free(number);
    return std::string(bytes.begin(), bytes.end());
}

// Runs a PEM writer against a memory buffer and returns its text, or an empty string if the writer
// does not report 1.
template <class Write>
std::string pem_text(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return {};
    std::string pem;
    if (write(bio) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The data pointer belongs to the BIO, so the text is copied before the BIO is freed.
        pem.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(bio);
    return pem;
}

}  // namespace

Rs256Key::Rs256Key(std::unique_ptr<Pkey> key) : key_(std::move(key)) {
    // The identifier is the first 16 hex digits, that is 8 bytes, of the SHA-256 of the modulus.
    // The handle must already be non-null here.
    kid_ = ventrel_lib::hex_lower(ventrel_lib::sha256(big_number_bytes(key_->pkey, OSSL_PKEY_PARAM_RSA_N))).substr(0, 16);
}
// These members are defaulted here rather than in the header because unique_ptr needs the complete
// Pkey type to delete it.
Rs256Key::Rs256Key(Rs256Key&&) noexcept = default;
Rs256Key& Rs256Key::operator=(Rs256Key&&) noexcept = default;
Rs256Key::~Rs256Key() = default;

Result<Rs256Key> Rs256Key::generate() {
    auto key = std::make_unique<Pkey>();
    key->pkey = EVP_RSA_gen(2048);
    if (key->pkey == nullptr) return fail("clé RSA: génération impossible");
    return Rs256Key(std::move(key));
}

Result<Rs256Key> Rs256Key::from_pem(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return fail("clé RSA: mémoire");
    auto key = std::make_unique<Pkey>();
    key->pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // The null test comes first so that the type is only read from a real key. A well-formed PEM
    // holding another kind of key, such as an elliptic curve one, is refused too.
    if (key->pkey == nullptr || EVP_PKEY_get_base_id(key->pkey) != EVP_PKEY_RSA) return fail("clé RSA: PEM illisible");
    return Rs256Key(std::move(key));
}

std::string Rs256Key::private_pem() const {
    return pem_text([this](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key_->pkey, nullptr, nullptr, 0, nullptr, nullptr); });
}

std::string Rs256Key::public_pem() const {
    return pem_text([this](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key_->pkey); });
}

nlohmann::json Rs256Key::public_jwk() const {
    return {{"kty", "RSA"},
            {"kid", kid_},
            {"n", ventrel_lib::base64url_encode(big_number_bytes(key_->pkey, OSSL_PKEY_PARAM_RSA_N))},
            {"e", ventrel_lib::base64url_encode(big_number_bytes(key_->pkey, OSSL_PKEY_PARAM_RSA_E))},
            {"alg", "RS256"},
            {"use", "sig"}};
}

Result<std::string> Rs256Key::sign(std::string_view input) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t size = 0;
    std::string signature;
    // The first EVP_DigestSign call has no output buffer and only asks for the largest signature
    // size, 256 bytes for a 2048-bit key.
    bool ok = context != nullptr && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
              EVP_DigestSign(context, nullptr, &size,
                             reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    if (ok) {
        signature.resize(size);
        ok = EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                            reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
        // The second call stores the length really written in size, so the string is trimmed to
        // it.
        signature.resize(size);
    }
    EVP_MD_CTX_free(context);
    if (!ok) return fail("signature RS256 impossible");
    return signature;
}

// A malformed signature, a wrong one and an OpenSSL error all give false; callers cannot tell them
// apart.
bool Rs256Key::verify(std::string_view input, std::string_view signature) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok =
        context != nullptr && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

Result<std::string> signed_jwt(const Rs256Key& key, const nlohmann::json& header, const nlohmann::json& payload) {
    // The signature covers these encoded characters, so the same string is reused in the result
    // instead of being serialized again.
    const std::string input =
        ventrel_lib::base64url_encode(header.dump()) + "." + ventrel_lib::base64url_encode(payload.dump());
    auto signature = key.sign(input);
    if (!signature) return signature.failure();
    return input + "." + ventrel_lib::base64url_encode(*signature);
}

}  // namespace ventrel_account_server

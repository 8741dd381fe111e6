/*
 * Verifies a signed three-part token against the RSA keys of a JWKS text and gives back its claims
 * or an account error. verify_token adds the current time and passes on to verify_token_at, which
 * picks candidate keys, checks the signature and only then applies the rules on expiry, audience
 * and issuer. Built OpenSSL keys sit in one process-wide cache behind a mutex, so calls from
 * several threads share them. unverified_claims uses the same splitting and claim reading but
 * looks at no key, signature, clock, audience or issuer.
 */
#include "account/token_verification.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/backend_constants.hpp"
#include "common/base64url.hpp"

namespace ventrel_lib::account {

namespace {

using nlohmann::json;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::shared_ptr<EVP_PKEY>;

// The views point into the caller's token and own nothing, so they are good only while that text
// lives.
struct TokenParts {
    std::string_view signing_input;  // en-tête « . » contenu
    std::string_view header;
    std::string_view payload;
    std::string_view signature;
};

// Exactly two dots are required: "a.b.c" gives signing input "a.b", header "a", payload "b" and
// signature "c", while "a.b" and "a.b.c.d" give nullopt. Empty parts pass here and are left to the
// decoding steps.
std::optional<TokenParts> split_token(std::string_view token) {
    const auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    return TokenParts{token.substr(0, second), token.substr(0, first), token.substr(first + 1, second - first - 1),
                      token.substr(second + 1)};
}

// Un objet JSON encodé en base64url, ou la raison du refus.
Result<json> decoded_object(std::string_view encoded) {
    const auto bytes = base64url_decode(encoded);
    if (!bytes) return fail("base64url invalide");
    // With exceptions switched off, a syntax error comes back as a discarded value, which is
    // tested before the object check to keep the two messages apart.
    json value = json::parse(*bytes, nullptr, false);
    if (value.is_discarded()) return fail("JSON invalide");
    if (!value.is_object()) return fail("objet JSON attendu");
    return value;
}

// A missing member and one of another type both give nullopt, so a caller comparing the result
// with an expected string refuses both alike.
std::optional<std::string> text_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Clés publiques déjà construites, par module et exposant : une vérification avec une clé connue
// ne refait ni le décodage ni la construction OpenSSL.
constexpr std::size_t KEY_CACHE_ENTRIES = 16;

Result<PublicKey> rsa_public_key(const std::string& n, const std::string& e) {
    // Both objects are allocated once and never deleted, so no static destructor can remove them
    // under a thread that is still verifying at process exit.
    static auto* mutex = new std::mutex();
    static auto* cache = new std::map<std::string, PublicKey>();
    const std::string cache_key = n + "." + e;
    {
        // The lock covers the lookup and is taken again for the insertion, so decoding and key
        // building do not block other threads. Two threads may therefore build the same key;
        // emplace keeps the first, and the later caller simply uses the one it built.
        std::lock_guard guard(*mutex);
        if (const auto found = cache->find(cache_key); found != cache->end()) return found->second;
    }
    const auto modulus = base64url_decode(n);
    const auto exponent = base64url_decode(e);
    if (!modulus || modulus->empty()) return fail("module n illisible");
    if (!exponent || exponent->empty()) return fail("exposant e illisible");

    BIGNUM* n_number = BN_bin2bn(reinterpret_cast<const unsigned char*>(modulus->data()), static_cast<int>(modulus->size()), nullptr);
    BIGNUM* e_number = BN_bin2bn(reinterpret_cast<const unsigned char*>(exponent->data()), static_cast<int>(exponent->size()), nullptr);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    // The chain stops at the first failure, and the frees below accept null, so one cleanup path
    // serves every outcome. The builder refers to the two numbers until OSSL_PARAM_BLD_to_param
    // has run, so they cannot be freed earlier.
    const bool built = n_number != nullptr && e_number != nullptr && builder != nullptr && context != nullptr &&
                       OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n_number) == 1 &&
                       OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e_number) == 1 &&
                       (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr && EVP_PKEY_fromdata_init(context) == 1 &&
                       EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(n_number);
    BN_free(e_number);
    if (!built || key == nullptr) {
        EVP_PKEY_free(key);
        return fail("construction OpenSSL refusée");
    }
    PublicKey shared(key, PkeyFree());
    std::lock_guard guard(*mutex);
    // At the limit the whole cache is emptied: with 16 keys held, a 17th ends up as the only
    // entry. Keys still in use survive, because their callers hold a shared_ptr.
    if (cache->size() >= KEY_CACHE_ENTRIES) cache->clear();
    cache->emplace(cache_key, shared);
    return shared;
}

bool signature_matches(EVP_PKEY* key, std::string_view input, std::string_view signature) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Only 1 means a match; 0 and negative results are mismatches or errors, and both must end as
    // false.
    const bool ok =
        context != nullptr && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

// Les champs du contenu ; « sub » et « exp » exigés.
Result<Claims> read_claims(const json& payload) {
    Claims claims;
    const auto sub = text_member(payload, "sub");
    if (!sub) return fail("« sub » absent");
    claims.sub = *sub;
    const auto exp = payload.find("exp");
    if (exp == payload.end() || !exp->is_number_integer()) return fail("« exp » absent");
    claims.exp = exp->get<std::int64_t>();
    if (const auto iat = payload.find("iat"); iat != payload.end()) {
        if (!iat->is_number_integer()) return fail("« iat » non entier");
        claims.iat = iat->get<std::int64_t>();
    }
    claims.role = text_member(payload, "ventrel_role");
    return claims;
}

bool audience_accepted(const json& payload) {
    const auto aud = payload.find("aud");
    if (aud == payload.end()) return false;
    if (aud->is_string()) return *aud == TOKEN_AUDIENCE;
    if (!aud->is_array()) return false;
    for (const auto& entry : *aud)
        if (entry.is_string() && entry == TOKEN_AUDIENCE) return true;
    return false;
}

// Le jeton déjà signé correctement : ses règles.
AccountResult<Claims> check_rules(const json& payload, std::string_view site_url, std::int64_t now_s) {
    auto claims = read_claims(payload);
    if (!claims) return account_fail(CODE_INVALID_TOKEN, "jeton: " + claims.error());
    // The limit itself is still accepted: with a tolerance of 60 s and exp 1000, 1060 passes and
    // 1061 is expired.
    if (now_s > claims->exp + TOKEN_LEEWAY_S) return account_fail(CODE_TOKEN_EXPIRED, "jeton expiré");
    if (!audience_accepted(payload)) return account_fail(CODE_INVALID_TOKEN, "audience refusée");
    if (text_member(payload, "iss") != std::optional<std::string>(std::string(site_url))) {
        return account_fail(CODE_INVALID_TOKEN, "émetteur refusé");
    }
    return std::move(claims).value();
}

}  // namespace

AccountResult<Claims> verify_token(std::string_view token, std::string_view jwks_text, std::string_view site_url) {
    const auto now_s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return verify_token_at(token, jwks_text, site_url, now_s);
}

AccountResult<Claims> verify_token_at(std::string_view token, std::string_view jwks_text, std::string_view site_url,
                                      std::int64_t now_s) {
    json jwks;
    std::optional<std::string> unreadable;
    try {
        jwks = json::parse(jwks_text);
        if (!jwks.is_object() || !jwks.contains("keys") || !jwks["keys"].is_array()) unreadable = "« keys » absent";
    } catch (const json::exception& error) {
        unreadable = error.what();
    }
    if (unreadable) return account_fail(CODE_SERVER, "JWKS invalide: " + *unreadable);

    const auto parts = split_token(token);
    if (!parts) return account_fail(CODE_INVALID_TOKEN, "en-tête: jeton sans trois parties");
    auto header = decoded_object(parts->header);
    if (!header) return account_fail(CODE_INVALID_TOKEN, "en-tête: " + header.error());
    const auto kid = text_member(*header, "kid");

    // Pointers into jwks, which must stay unmodified until the key loop ends.
    std::vector<const json*> matching;
    for (const auto& key : jwks["keys"]) {
        if (!key.is_object() || text_member(key, "kty") != std::optional<std::string>("RSA")) continue;
        const auto key_kid = text_member(key, "kid");
        // A missing kid on either side keeps the key: for token kid "a", keys with kid "a" or none
        // are tried and "b" is not.
        if (!kid || !key_kid || *key_kid == *kid) matching.push_back(&key);
    }
    if (matching.empty()) return account_fail(CODE_INVALID_TOKEN, "aucune clé RSA correspondante dans le JWKS");

    // Other algorithms stop here, since signature_matches uses SHA-256 whatever the header says.
    if (text_member(*header, "alg") != std::optional<std::string>("RS256")) {
        return account_fail(CODE_INVALID_TOKEN, "algorithme refusé (RS256 seul)");
    }
    const auto signature = base64url_decode(parts->signature);
    // A payload that fails to decode is reported only once a signature has matched; until then the
    // signature error comes first.
    auto payload = decoded_object(parts->payload);

    std::optional<AccountError> last;
    for (const json* key : matching) {
        const auto n = text_member(*key, "n");
        const auto e = text_member(*key, "e");
        if (!n || !e) continue;
        auto public_key = rsa_public_key(*n, *e);
        if (!public_key) {
            last = AccountError::make(CODE_INVALID_TOKEN, "clé RSA: " + public_key.error());
            continue;
        }
        if (!signature || !signature_matches(public_key->get(), parts->signing_input, *signature)) {
            last = AccountError::make(CODE_INVALID_TOKEN, "signature refusée");
            continue;
        }
        if (!payload) return account_fail(CODE_INVALID_TOKEN, "contenu: " + payload.error());
        auto checked = check_rules(*payload, site_url, now_s);
        if (checked) return checked;
        last = std::move(checked).error();
    }
    if (last) return fail_with(std::move(*last));
    return account_fail(CODE_INVALID_TOKEN, "signature refusée");
}

// Expiry must be present but is not compared with the clock, and the header is not decoded.
AccountResult<Claims> unverified_claims(std::string_view token) {
    const auto parts = split_token(token);
    if (!parts) return account_fail(CODE_INVALID_TOKEN, "en-tête: jeton sans trois parties");
    auto payload = decoded_object(parts->payload);
    if (!payload) return account_fail(CODE_INVALID_TOKEN, "contenu: " + payload.error());
    auto claims = read_claims(*payload);
    if (!claims) return account_fail(CODE_INVALID_TOKEN, "jeton: " + claims.error());
    return std::move(claims).value();
}

}  // namespace ventrel_lib::account

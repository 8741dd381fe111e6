/*
 * Makes, in memory and with OpenSSL, a self-signed authority and the server certificates it signs,
 * each with a fresh P-256 key. Certificates and keys are kept as PEM text, so issue parses the
 * authority again before each signature. The whole process shares the one authority of
 * test_authority. A global GoogleTest environment writes its certificate to a temporary file and
 * names that file in an environment variable before the tests run.
 */
#include "peers/test_certificate_authority.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "http/http_constants.hpp"
#include "support/temp_dir.hpp"

namespace ventrel_test {

namespace {

// These deleters let unique_ptr release OpenSSL objects even when require throws halfway through.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

void require(bool ok, const char* step) {
    if (!ok) throw std::runtime_error(std::string("certificat de test : ") + step);
}

// The callback must return 1 on success. The memory BIO owns the bytes, so they are copied into
// the string before it is released.
std::string pem_of(const std::function<int(BIO*)>& write) {
    Bio bio(BIO_new(BIO_s_mem()));
    require(bio && write(bio.get()) == 1, "écriture PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The BIO reads straight from the string without copying it. Unreadable text gives a null key,
// which the caller must check.
Key read_key(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Cert read_cert(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// X509_add_ext stores a copy, so the extension built here is still ours to free.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
    require(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

// Certificat d'une heure avant à un jour après, signé par `issuer` (lui-même s'il est nul).
TestCertificate make_certificate(const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                                 const std::vector<std::pair<int, std::string>>& extensions) {
    // Atomic, so certificates made on several threads still get distinct serial numbers.
    static std::atomic<long> serial{1};
    Key key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    require(key && cert, "clé");
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    // Must come before the extensions, because the "hash" subject key identifier is computed from
    // this key.
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    // Without an issuer the certificate is its own signer. Its subject name must already be set by
    // then, since it is copied as the issuer name.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    for (const auto& [nid, value] : extensions) add_extension(cert.get(), signer, nid, value.c_str());
    // Signed last, since the signature covers every field set above. X509_sign returns the
    // signature's length, hence the test for more than 0 and not for 1.
    require(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key.get(), EVP_sha256()) > 0, "signature");
    return {pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); }), pem_of([&](BIO* bio) {
                return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
            })};
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
    return out;
}

// Pose le faisceau avant tout test : le client général lit VENTREL_CA_BUNDLE à sa construction.
class TrustEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        directory_ = std::make_unique<TempDir>();
        const auto bundle = directory_->path() / "autorite.pem";
        // The unnamed stream closes at the end of this statement, so the file is written out
        // before the variable points to it.
        std::ofstream(bundle) << test_authority().certificate_pem();
        ::setenv(ventrel_lib::http::CA_BUNDLE_ENV, bundle.c_str(), 1);
    }
    void TearDown() override { directory_.reset(); }

private:
    std::unique_ptr<TempDir> directory_;
};

// Registered during static initialisation, before main. GoogleTest takes ownership of the object,
// so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const TRUST = ::testing::AddGlobalTestEnvironment(new TrustEnvironment);

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& common_name)
    : authority_(make_certificate(common_name, nullptr, nullptr,
                                  {{NID_basic_constraints, "critical,CA:TRUE"},
                                   {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                   {NID_subject_key_identifier, "hash"}})) {}

// Each name needs its OpenSSL prefix, such as "DNS:" or "IP:". The result is an end certificate
// for servers, which cannot sign others.
TestCertificate TestCertificateAuthority::issue(const std::string& common_name,
                                                const std::vector<std::string>& subject_alt_names) const {
    Cert authority = read_cert(authority_.certificate_pem);
    Key authority_key = read_key(authority_.private_key_pem);
    require(authority && authority_key, "autorité illisible");
    return make_certificate(common_name, authority.get(), authority_key.get(),
                            {{NID_basic_constraints, "critical,CA:FALSE"},
                             {NID_key_usage, "critical,digitalSignature"},
                             {NID_ext_key_usage, "serverAuth"},
                             {NID_subject_alt_name, join(subject_alt_names)}});
}

// Built on the first call, which C++ makes thread-safe, and then kept. Peers and the bundle must
// share this instance, or the peers' certificates would not verify against the bundle.
const TestCertificateAuthority& test_authority() {
    static const TestCertificateAuthority authority("Autorité des tests Ventrel");
    return authority;
}

}  // namespace ventrel_test

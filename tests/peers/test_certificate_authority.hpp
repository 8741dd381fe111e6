#pragma once

// Autorité de certification des pairs HTTPS, créée au lancement des tests (aucune clé privée
// n'est gardée dans le dépôt).

#include <string>
#include <vector>

namespace ventrel_test {

struct TestCertificate {
    std::string certificate_pem;
    std::string private_key_pem;
};

class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& common_name);

    const std::string& certificate_pem() const { return authority_.certificate_pem; }

    // Certificat de serveur signé par cette autorité, pour les noms DNS et adresses IP donnés.
    TestCertificate issue(const std::string& common_name, const std::vector<std::string>& subject_alt_names) const;

private:
    TestCertificate authority_;
};

// L'autorité des tests, dont le certificat est le faisceau du client général (VENTREL_CA_BUNDLE) ;
// posée avant le premier test.
const TestCertificateAuthority& test_authority();

}  // namespace ventrel_test

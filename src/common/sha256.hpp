#pragma once

// SHA-256 (OpenSSL) : d'un bloc, ou au fil des morceaux reçus sans relire le fichier.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ventrel_lib {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // Rend l'empreinte et repart de zéro.
    Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

Sha256Digest sha256(std::string_view bytes);

// 64 chiffres hexadécimaux en minuscules.
std::string hex_lower(const Sha256Digest& digest);

}  // namespace ventrel_lib

/*
 * Wraps OpenSSL's block functions, adding the size arithmetic and the strict checks they leave
 * out. Decoding first settles length, padding and alphabet, and only then hands the text over.
 */
#include "common/base64.hpp"

#include <openssl/evp.h>

namespace ventrel_lib {

namespace {

bool is_base64_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // Four characters per started group of 3 bytes, plus one for the NUL that EVP_EncodeBlock
    // writes: 4 bytes reserve 9, and the resize below keeps 8.
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // This check is needed because EVP_DecodeBlock itself skips some surrounding blanks. It also
    // refuses a misplaced "=": in "A===", two count as padding and the third fails here.
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!is_base64_character(text[i])) return std::nullopt;
    }
    if (text.empty()) return std::string();
    // EVP_DecodeBlock rend toujours un multiple de 3 octets : le remplissage est retiré ensuite.
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0 || static_cast<std::size_t>(length) != bytes.size()) return std::nullopt;
    // "TQ==" decodes to 3 bytes with a padding of 2, so 1 byte remains.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace ventrel_lib

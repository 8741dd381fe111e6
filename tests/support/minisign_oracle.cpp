/*
 * Runs the minisign command through the shell to make a key pair, sign bytes and check signatures,
 * so that tests can compare against an independent program. The constructor writes the pair into
 * the temporary directory, and the later calls read it from there. Signing and verifying use fixed
 * file names that the next call overwrites, so calls on one object must not overlap.
 */
#include "support/minisign_oracle.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <openssl/evp.h>

#include "support/file_bytes.hpp"

namespace ventrel_test {

namespace {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Makes one shell word: an inner quote closes the word, adds an escaped quote and reopens it, so
// a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

bool MinisignOracle::available() { return run("command -v minisign") == 0; }

MinisignOracle::MinisignOracle() {
    const auto pub = dir_.path() / "clé.pub";
    const auto sec = dir_.path() / "clé.key";
    // -W creates the secret key without a password, so no later signature waits for a prompt.
    if (run("minisign -G -W -p " + quoted(pub.string()) + " -s " + quoted(sec.string())) != 0) {
        throw std::runtime_error("minisign -G a échoué");
    }
}

std::string MinisignOracle::public_key_text() const { return file_bytes(dir_.path() / "clé.pub"); }

std::string MinisignOracle::public_key_setting() const {
    const std::string text = public_key_text();
    // Base64 gives 4 characters per started group of 3 bytes: 4 bytes give 8. EVP_EncodeBlock also
    // writes a final NUL, which lands on the string's own terminator.
    std::string encoded(4 * ((text.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return encoded;
}

std::string MinisignOracle::sign(const std::string& bytes, const std::string& trusted_comment, bool legacy) const {
    const auto file = dir_.path() / "archive";
    const auto signature = dir_.path() / "archive.minisig";
    write_file(file, bytes);
    // Removes the previous signature, so the text read back comes from this run.
    std::filesystem::remove(signature);
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                                quoted((dir_.path() / "clé.key").string()) + " -m " + quoted(file.string()) +
                                " -x " + quoted(signature.string()) + " -t " + quoted(trusted_comment);
    if (run(command) != 0) throw std::runtime_error("minisign -S a échoué");
    return file_bytes(signature);
}

bool MinisignOracle::verifies(const std::string& bytes, const std::string& signature_text) const {
    const auto file = dir_.path() / "vérifié";
    const auto signature = dir_.path() / "vérifié.minisig";
    write_file(file, bytes);
    write_file(signature, signature_text);
    return run("minisign -V -q -p " + quoted((dir_.path() / "clé.pub").string()) + " -m " + quoted(file.string()) +
               " -x " + quoted(signature.string())) == 0;
}

}  // namespace ventrel_test

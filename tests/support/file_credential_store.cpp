/*
 * Keeps credentials as one JSON object in a file and holds no copy in memory. Each call reads the
 * file again under the mutex, and store and remove then write the whole object back.
 */
#include "support/file_credential_store.hpp"

#include <nlohmann/json.hpp>

#include "common/file_io.hpp"

namespace ventrel_test {

namespace {

// A missing file, invalid JSON and a value that is not an object all give an empty object; parse
// is told not to throw.
nlohmann::json entries_in(const std::filesystem::path& file) {
    auto bytes = ventrel_lib::read_file_bytes(file);
    if (!bytes) return nlohmann::json::object();
    auto entries = nlohmann::json::parse(*bytes, nullptr, false);
    return entries.is_object() ? entries : nlohmann::json::object();
}

}  // namespace

ventrel_lib::Status FileCredentialStore::store(std::string_view entry, std::string_view secret) {
    std::lock_guard guard(mutex_);
    auto entries = entries_in(file_);
    entries[std::string(entry)] = std::string(secret);
    // The entry and secret must be valid UTF-8, since dump throws otherwise.
    return ventrel_lib::replace_file_contents(file_, entries.dump(), "trousseau d'essai");
}

ventrel_lib::Result<std::optional<std::string>> FileCredentialStore::read(std::string_view entry) {
    std::lock_guard guard(mutex_);
    const auto entries = entries_in(file_);
    const auto found = entries.find(std::string(entry));
    // An absent entry is a success holding an empty optional, not an error.
    if (found == entries.end() || !found->is_string()) return std::optional<std::string>();
    return std::optional<std::string>(found->get<std::string>());
}

ventrel_lib::Status FileCredentialStore::remove(std::string_view entry) {
    std::lock_guard guard(mutex_);
    auto entries = entries_in(file_);
    // Erasing an unknown key does nothing, but the file is still rewritten.
    entries.erase(std::string(entry));
    return ventrel_lib::replace_file_contents(file_, entries.dump(), "trousseau d'essai");
}

}  // namespace ventrel_test

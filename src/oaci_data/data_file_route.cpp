#include "oaci_data/data_file_route.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/file_descriptor.hpp"
#include "loopback/replies.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/paths.hpp"
#include "oaci_data/ranged_response.hpp"
#include "oaci_data/requested_range.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::oaci_data {

namespace {

using loopback::HttpStatus;
using loopback::plain_text_reply;
namespace fs = std::filesystem;

constexpr std::string_view PMTILES_SUFFIX = ".pmtiles";
constexpr std::string_view GEOJSON_SUFFIX = ".geojson";

// Les deux suffixes font 8 octets : un nom accepté en a au moins autant.
bool is_served_type(std::string_view name) {
    return name.ends_with(PMTILES_SUFFIX) || name.ends_with(GEOJSON_SUFFIX);
}

std::string_view content_type(std::string_view name) {
    return name.ends_with(PMTILES_SUFFIX) ? "application/octet-stream" : "application/geo+json";
}

// Le statut et le texte de la réponse ; une faute du groupe bloquant vaut 500 avec son texte.
struct OpenFailure {
    OpenFailure(HttpStatus failure_status, std::string failure_text)
        : status(failure_status), text(std::move(failure_text)) {}
    explicit OpenFailure(std::string internal_fault) : OpenFailure(HttpStatus::internal_server_error, internal_fault) {}

    HttpStatus status;
    std::string text;
};

constexpr std::string_view ABSENT = "fichier absent";

bool read_exactly_at(int descriptor, std::string& bytes, off_t offset) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::pread(descriptor, bytes.data() + filled, bytes.size() - filled,
                                      offset + static_cast<off_t>(filled));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        filled += static_cast<std::size_t>(count);
    }
    return true;
}

// Un seul passage par le groupe bloquant pour la taille et l'ouverture. Un dossier, un tube ou
// un autre fichier spécial compte comme absent : il n'a pas d'octets à servir. Il n'est jamais
// ouvert, et O_NONBLOCK garde l'ouverture d'un tube posé entre-temps de l'attente sans fin ; la
// taille est celle du fichier ouvert. Seul un fichier ordinaire nommé directement (pas un lien,
// dont la cible peut changer sans que le dossier bouge) est gardé ouvert pour les suivantes.
Result<CachedFile, OpenFailure> open_regular_file(const fs::path& path, const std::string& name,
                                                  OpenFileCache& cache, std::uint64_t generation) {
    struct stat metadata {};
    if (::lstat(path.c_str(), &metadata) != 0) return fail_with(OpenFailure(HttpStatus::not_found, std::string(ABSENT)));
    const bool named_directly = S_ISREG(metadata.st_mode);
    if (::stat(path.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) {
        return fail_with(OpenFailure(HttpStatus::not_found, std::string(ABSENT)));
    }
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (descriptor == -1 && errno == EINTR);
    if (descriptor == -1) return fail_with(OpenFailure(HttpStatus::internal_server_error, system_error_text(errno)));
    CachedFile opened{std::make_shared<const FileDescriptor>(descriptor), 0, nullptr};
    if (::fstat(descriptor, &metadata) != 0 || !S_ISREG(metadata.st_mode)) {
        return fail_with(OpenFailure(HttpStatus::not_found, std::string(ABSENT)));
    }
    opened.length = static_cast<std::uint64_t>(metadata.st_size);
    if (opened.length > 0 && opened.length <= SMALL_FILE_IN_MEMORY_BYTES) {
        auto bytes = std::make_shared<std::string>(opened.length, '\0');
        // Lu en entier ou pas du tout gardé : un fichier raccourci entre-temps reste servi par son descripteur.
        if (read_exactly_at(descriptor, *bytes, 0)) opened.bytes = std::move(bytes);
    }
    if (named_directly) cache.keep(name, opened, generation);
    return opened;
}

}  // namespace

runtime::Task<loopback::Response> serve_oaci_data_file(const loopback::RouteRequest& request,
                                                       const app_context::DataFolders& folders,
                                                       OpenFileCache& cache) {
    // Le nom vérifié est, octet pour octet, celui qui est passé au système.
    const auto name = safe_name(request.captures.front());
    if (!name) co_return plain_text_reply(HttpStatus::bad_request, "fichier invalide");
    if (!is_served_type(*name)) co_return plain_text_reply(HttpStatus::forbidden, "type de fichier refusé");
    const auto root = data_root(folders);
    if (!root) co_return plain_text_reply(HttpStatus::service_unavailable, "DATA non initialisé");
    auto found = cache.find(*name);
    std::optional<CachedFile> opened = std::move(found.hit);
    if (!opened) {
        // GCC 12 copie mal un lambda temporaire à captures dans une expression co_await : nommé d'abord.
        auto open_file = [path = *root / *name, name = std::string(*name), &cache, generation = found.generation] {
            return open_regular_file(path, name, cache, generation);
        };
        auto fresh = co_await runtime::run_blocking(std::move(open_file));
        if (!fresh) co_return plain_text_reply(fresh.error().status, fresh.error().text);
        opened = std::move(*fresh);
    }
    const std::uint64_t file_length = opened->length;
    auto range = requested_range(request.header, file_length);
    if (!range) co_return std::move(range).error();
    const std::uint64_t content_length = file_length == 0 ? 0 : range->last - range->first + 1;

    loopback::ReplyBody::value_type body;
    if (opened->bytes) {
        body = loopback::MemorySlice{std::move(opened->bytes), static_cast<std::size_t>(range->first),
                                     static_cast<std::size_t>(content_length)};
    } else {
        body = loopback::FileSlice{std::move(opened->file), range->first, content_length};
    }
    co_return ranged_response(std::move(body), content_length, content_type(*name), range->first, range->last,
                              file_length, range->status);
}

loopback::Handler data_file_handler(const app_context::DataFolders& folders) {
    struct Shared {
        explicit Shared(const app_context::DataFolders& data_folders)
            : folders(data_folders), cache(data_folders.data.value_or(fs::path())) {}
        app_context::DataFolders folders;
        OpenFileCache cache;
    };
    auto shared = std::make_shared<Shared>(folders);
    return [shared](const loopback::RouteRequest& request) {
        return serve_oaci_data_file(request, shared->folders, shared->cache);
    };
}

}  // namespace ventrel_lib::oaci_data

#include "oaci_data/data_file_route.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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

std::string system_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Les deux suffixes font 8 octets : un nom accepté en a au moins autant.
bool is_served_type(std::string_view name) {
    return name.ends_with(PMTILES_SUFFIX) || name.ends_with(GEOJSON_SUFFIX);
}

std::string_view content_type(std::string_view name) {
    return name.ends_with(PMTILES_SUFFIX) ? "application/octet-stream" : "application/geo+json";
}

struct OpenedFile {
    boost::beast::file_posix file;
    std::uint64_t length = 0;
};

// Le statut et le texte de la réponse ; une faute du groupe bloquant vaut 500 avec son texte.
struct OpenFailure {
    OpenFailure(HttpStatus failure_status, std::string failure_text)
        : status(failure_status), text(std::move(failure_text)) {}
    explicit OpenFailure(std::string internal_fault) : OpenFailure(HttpStatus::internal_server_error, internal_fault) {}

    HttpStatus status;
    std::string text;
};

constexpr std::string_view ABSENT = "fichier absent";

// Un seul passage par le groupe bloquant pour la taille et l'ouverture. Un dossier, un tube ou
// un autre fichier spécial compte comme absent : il n'a pas d'octets à servir. Il n'est jamais
// ouvert, et O_NONBLOCK garde l'ouverture d'un tube posé entre-temps de l'attente sans fin ; la
// taille est celle du fichier ouvert.
Result<OpenedFile, OpenFailure> open_regular_file(const fs::path& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) {
        return fail_with(OpenFailure(HttpStatus::not_found, std::string(ABSENT)));
    }
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (descriptor == -1 && errno == EINTR);
    if (descriptor == -1) return fail_with(OpenFailure(HttpStatus::internal_server_error, system_error_text(errno)));
    OpenedFile opened;
    opened.file.native_handle(descriptor);
    if (::fstat(descriptor, &metadata) != 0 || !S_ISREG(metadata.st_mode)) {
        return fail_with(OpenFailure(HttpStatus::not_found, std::string(ABSENT)));
    }
    opened.length = static_cast<std::uint64_t>(metadata.st_size);
    return opened;
}

}  // namespace

runtime::Task<loopback::Response> serve_oaci_data_file(const loopback::RouteRequest& request,
                                                       const app_context::DataFolders& folders) {
    // Le nom vérifié est, octet pour octet, celui qui est passé au système.
    const auto name = safe_name(request.captures.front());
    if (!name) co_return plain_text_reply(HttpStatus::bad_request, "fichier invalide");
    if (!is_served_type(*name)) co_return plain_text_reply(HttpStatus::forbidden, "type de fichier refusé");
    const auto root = data_root(folders);
    if (!root) co_return plain_text_reply(HttpStatus::service_unavailable, "DATA non initialisé");
    const fs::path path = *root / *name;

    // GCC 12 copie mal un lambda temporaire à captures dans une expression co_await : nommé d'abord.
    auto open_file = [path] { return open_regular_file(path); };
    auto opened = co_await runtime::run_blocking(std::move(open_file));
    if (!opened) co_return plain_text_reply(opened.error().status, opened.error().text);
    const std::uint64_t file_length = opened->length;
    auto range = requested_range(request.header, file_length);
    if (!range) co_return std::move(range).error();
    const std::uint64_t content_length = file_length == 0 ? 0 : range->last - range->first + 1;

    // Placer la position ne lit rien du disque.
    boost::system::error_code error;
    opened->file.seek(range->first, error);
    if (error) co_return plain_text_reply(HttpStatus::internal_server_error, "seek impossible");

    co_return ranged_response(loopback::FileSlice{std::move(opened->file), content_length}, content_length,
                              content_type(*name), range->first, range->last, file_length, range->status);
}

loopback::Handler data_file_handler(const app_context::DataFolders& folders) {
    return [folders = std::make_shared<const app_context::DataFolders>(folders)](const loopback::RouteRequest& request) {
        return serve_oaci_data_file(request, *folders);
    };
}

}  // namespace ventrel_lib::oaci_data

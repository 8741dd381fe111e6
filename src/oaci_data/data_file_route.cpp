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

// Un dossier, un tube ou un autre fichier spécial compte comme absent : il n'a pas d'octets à
// servir, et l'ouverture d'un tube attendrait sans fin.
Result<std::uint64_t> regular_file_length(const fs::path& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) return fail(system_error_text(errno));
    if (!S_ISREG(metadata.st_mode)) return fail("pas un fichier ordinaire");
    return static_cast<std::uint64_t>(metadata.st_size);
}

Result<boost::beast::file_posix> open_for_reading(const fs::path& path) {
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor == -1 && errno == EINTR);
    if (descriptor == -1) return fail(system_error_text(errno));
    boost::beast::file_posix file;
    file.native_handle(descriptor);
    return file;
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

    // GCC 12 copie mal un lambda temporaire à captures dans une expression co_await : nommés d'abord.
    auto read_length = [path] { return regular_file_length(path); };
    auto open_file = [path] { return open_for_reading(path); };
    const auto file_length = co_await runtime::run_blocking(std::move(read_length));
    if (!file_length) co_return plain_text_reply(HttpStatus::not_found, "fichier absent");
    auto range = requested_range(request.header, *file_length);
    if (!range) co_return std::move(range).error();
    const std::uint64_t content_length = *file_length == 0 ? 0 : range->last - range->first + 1;

    auto file = co_await runtime::run_blocking(std::move(open_file));
    if (!file) co_return plain_text_reply(HttpStatus::internal_server_error, file.error());
    boost::system::error_code error;
    file->seek(range->first, error);
    if (error) co_return plain_text_reply(HttpStatus::internal_server_error, "seek impossible");

    co_return ranged_response(loopback::FileSlice{std::move(*file), content_length}, content_length,
                              content_type(*name), range->first, range->last, *file_length, range->status);
}

loopback::Handler data_file_handler(const app_context::DataFolders& folders) {
    return [folders = std::make_shared<const app_context::DataFolders>(folders)](const loopback::RouteRequest& request) {
        return serve_oaci_data_file(request, *folders);
    };
}

}  // namespace ventrel_lib::oaci_data

#include "geojson_data/download_source.hpp"

namespace ventrel_lib::geojson_data {

bool safe_package_path(std::string_view path) {
    if (path.empty() || path.starts_with('/') || path.find('\\') != path.npos || path.find("://") != path.npos) {
        return false;
    }
    for (;;) {
        const auto slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == path.npos) return true;
        path.remove_prefix(slash + 1);
    }
}

Result<DownloadSource> download_source(std::string_view country, const PublishedFile& file,
                                       const AeroManifest* manifest, const std::string& cycle,
                                       const SourceAddresses& addresses) {
    const auto listed = manifest ? manifest_file(*manifest, country, file.key) : std::nullopt;
    if (!listed) {
        return DownloadSource{file.published_size, without_trailing_slashes(addresses.openaip_base_url) + "/" + file.file,
                              cycle, std::nullopt, "openAIP"};
    }
    const AeroFile& entry = *listed->file;
    if (!safe_package_path(entry.path)) return fail("chemin de paquet invalide: " + entry.path);
    return DownloadSource{entry.size, without_trailing_slashes(addresses.aero_base_url) + "/" + entry.path,
                          *listed->cycle, entry.sha256, "SIA"};
}

}  // namespace ventrel_lib::geojson_data

#include "geojson_data/download_source.hpp"

#include "oaci_data/paths.hpp"

namespace ventrel_lib::geojson_data {

Result<DownloadSource> download_source(std::string_view country, const PublishedFile& file,
                                       const AeroManifest* manifest, const std::string& cycle,
                                       const SourceAddresses& addresses) {
    const auto listed = manifest ? manifest_file(*manifest, country, file.key) : std::nullopt;
    if (!listed) {
        return DownloadSource{file.published_size, without_trailing_slashes(addresses.openaip_base_url) + "/" + file.file,
                              cycle, std::nullopt, "openAIP"};
    }
    const AeroFile& entry = *listed->file;
    // La règle des clés de la distribution des cartes : chaque segment, décodé ou non, un simple
    // nom, puis encodé ; ni requête, ni fragment, ni octet de contrôle dans l'adresse.
    auto url = oaci_data::distribution_object_url(addresses.aero_base_url, entry.path);
    if (!url) return fail("chemin de paquet invalide: " + entry.path);
    return DownloadSource{entry.size, std::move(url).value(), *listed->cycle, entry.sha256, "SIA"};
}

}  // namespace ventrel_lib::geojson_data

/*
 * Asks the two publication sources what they offer and derives the layer files available for a
 * country. The fetches run concurrently, and a failed one becomes an absent value instead of an
 * error. That absence matters afterwards: without a manifest no file can come from it, while
 * without a listing the openAIP layers are presumed published. The addresses and the client come
 * from one value, either managed by the application or built on the spot.
 */
#include "geojson_data/published_files.hpp"

#include "geojson_data/aero_layers.hpp"
#include "geojson_data/source_constants.hpp"
#include "http/service_address.hpp"
#include "runtime/one_shot.hpp"

// Faux positif de GCC 12 sur les trames de coroutine d'Asio (voir le serveur de la boucle locale).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::geojson_data {

namespace {

namespace asio = runtime::asio;

// Runs detached, so it holds its own share of the client and its own copy of the address. The
// result, success or failure, travels through the channel.
runtime::Task<void> send_manifest(std::shared_ptr<const http::HttpClient> client, std::string base_url,
                                  runtime::OneShot<Result<AeroManifest>>::Sender sender) {
    auto fetch = fetch_aero_manifest(*client, std::move(base_url));
    sender.send(co_await std::move(fetch));
}

}  // namespace

// If a key occurs twice, the later entry wins: sizes 10 then 12 leave 12.
ExportIndex export_index(const std::vector<ExportEntry>& entries) {
    ExportIndex index;
    for (const auto& entry : entries) index.insert_or_assign(entry.key, entry.size);
    return index;
}

AeroSources aero_sources(const app_context::AppHandle& app) {
    // A managed value replaces everything, client included; no default address is then consulted.
    if (auto managed = app.state().get<AeroSources>()) return *managed;
    AeroSources built;
    built.addresses.aero_base_url = aero_base_url();
    built.addresses.openaip_base_url = http::service_base_url(OPENAIP_BASE_URL_ENV, OPENAIP_DEFAULT_BASE_URL);
    // Le client général vit jusqu'à la fin du processus : pointeur sans propriété.
    built.client = std::shared_ptr<const http::HttpClient>(std::shared_ptr<void>(), &http::http_client());
    return built;
}

runtime::Task<PublicationSources> join_listing_and_manifest(AeroSources sources) {
    // Exécuteur pris à part : GCC 12 détruit deux fois les temporaires d'une expression qui
    // contient un co_await.
    const auto executor = co_await asio::this_coro::executor;
    runtime::OneShot<Result<AeroManifest>> manifest_channel;
    // Started before the listing is awaited, which is what lets the two requests overlap;
    // receiving from the channel afterwards joins them.
    asio::co_spawn(executor, send_manifest(sources.client, sources.addresses.aero_base_url, manifest_channel.sender()),
                   asio::detached);
    auto fetch_listing = fetch_export_listing(*sources.client, sources.addresses.openaip_base_url);
    auto listing = co_await std::move(fetch_listing);
    auto manifest = co_await manifest_channel.receive();

    PublicationSources found;
    if (listing) found.index = export_index(*listing);
    // Two levels to test: whether the channel delivered anything, then whether the fetch
    // succeeded. Either failure leaves the manifest absent.
    if (manifest && *manifest) found.manifest = std::move(**manifest);
    co_return found;
}

std::vector<PublishedFile> collect_file_statuses(std::string_view country, const AeroManifest* manifest,
                                                 const ExportIndex* index) {
    std::vector<PublishedFile> published;
    for (const AeroLayer& layer : AERO_LAYERS) {
        const LayerFileName name = layer_file_name(country, layer);
        std::optional<std::uint64_t> listed_size;
        // Kept apart from the size because the listing may name a file without giving its size.
        bool listed = false;
        if (index) {
            if (auto entry = index->find(name.file); entry != index->end()) {
                listed = true;
                listed_size = entry->second;
            }
        }
        const auto from_manifest = manifest ? manifest_file(*manifest, country, layer.key) : std::nullopt;
        // The manifest takes precedence over the listing. If it gives no size, the listing's size
        // for the same file name is used, so an absent one with 5000 listed yields 5000.
        if (from_manifest) {
            const auto& size = from_manifest->file->size;
            published.push_back({name.key, name.label, name.file, size ? size : listed_size});
        } else if (layer.openaip && (!index || listed)) {
            // Liste manquée : le calque est tenu pour publié, sans taille.
            published.push_back({name.key, name.label, name.file, listed_size});
        }
    }
    return published;
}

}  // namespace ventrel_lib::geojson_data

/*
 * Downloads one layer file, checks it and installs it on disk. The body streams into a sink that
 * bounds its size and hashes the raw bytes; download_layer_file then judges the status, compares
 * the digest, decodes the text, validates it as GeoJSON and writes it on a blocking worker.
 * Nothing reaches the folder until these checks have passed, so a rejected download leaves an
 * installed file untouched. The outcome is an installed record, a failure message or a "not
 * published" mark, and saving the record to the metadata is left to the caller.
 */
#include "geojson_data/layer_download.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/digest_text.hpp"
#include "common/file_io.hpp"
#include "common/json_text.hpp"
#include "common/sha256.hpp"
#include "common/time_text.hpp"
#include "geojson_data/aero_layers.hpp"
#include "geojson_data/source_constants.hpp"
#include "http/response_text.hpp"
#include "http/status_text.hpp"
#include "oaci_data/cancel_flag.hpp"
#include "oaci_data/distribution_constants.hpp"
#include "runtime/runtime.hpp"

// Faux positif de GCC 12 sur les trames de coroutine d'Asio (voir le serveur de la boucle locale).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::geojson_data {

namespace {

namespace fs = std::filesystem;

// Garde le corps en mémoire et son empreinte telle que publiée, sous la limite annoncée.
class LayerBodySink final : public http::BodySink {
public:
    LayerBodySink(std::string file, std::optional<std::uint64_t> announced)
        : file_(std::move(file)), announced_(announced) {}

    // Accepts whatever the status is, since download_layer_file judges it once the transfer is
    // over. The content type is kept because decoding the text needs it.
    bool begin(unsigned, const http::ResponseHeaders& headers) override {
        if (auto type = http::header_value(headers, "content-type")) content_type_ = *type;
        return true;
    }

    bool write(std::string_view bytes) override {
        // The total is tested before appending, so the buffer does not grow past either limit.
        // With 100 bytes announced and 90 held, a block of 10 passes and a block of 11 is refused.
        const std::uint64_t total = body_.size() + bytes.size();
        if (announced_ && total > *announced_) {
            return refuse(file_ + ": taille reçue supérieure aux " + std::to_string(*announced_) + " octets annoncés");
        }
        if (total > MAX_LAYER_FILE_BYTES) return refuse(file_ + ": fichier de calque de plus de 256 Mio");
        body_.append(bytes);
        hasher_.update(bytes);
        return true;
    }

    const std::optional<std::string>& error() const { return error_; }
    const std::string& body() const { return body_; }
    const std::string& content_type() const { return content_type_; }
    // Finishes the running hash, so it is called once, after the last block has arrived.
    std::string published_digest() { return hex_lower(hasher_.finish()); }

private:
    // Returns false so that write can record the reason and stop the transfer in one statement.
    bool refuse(std::string message) {
        error_ = std::move(message);
        return false;
    }

    std::string file_;
    std::optional<std::uint64_t> announced_;
    std::string body_;
    std::string content_type_;
    Sha256 hasher_;
    std::optional<std::string> error_;
};

Result<std::string> write_layer(const fs::path& folder, const std::string& file, const std::string& text) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail("création dossier données: " + error.message());
    // The temporary file sits in the destination folder, which keeps the rename within one
    // directory; readers see the old file or the new one, not a half-written one.
    const fs::path temporary = folder / (file + ".tmp");
    {
        // The inner block closes the stream before the rename. Truncation discards whatever an
        // interrupted attempt left under the same name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Flushing here brings a late write error, such as a full disk, to light before the old
        // file is replaced.
        out.flush();
        if (!out) return fail("écriture temporaire " + file + ": " + std::generic_category().message(errno));
    }
    fs::rename(temporary, folder / file, error);
    if (error) return fail("installation " + file + ": " + error.message());
    return std::string(file);
}

LayerDownload failed(std::string key, std::string message) { return {std::move(key), FileFailed{std::move(message)}}; }

}  // namespace

// The result is the fault message, so an absent value means the document is accepted.
std::optional<std::string> validate_geojson(std::string_view bytes) {
    // Le lecteur commun : sa faute est de l'UTF-8 même quand le fichier n'en est pas.
    auto parsed = parse_json_text(bytes);
    if (!parsed) return "JSON invalide: " + parsed.error();
    const nlohmann::json& value = *parsed;
    // The object test must come first, because value() throws on other JSON types. A missing type
    // is read as null, which differs from the expected text and is refused.
    if (!value.is_object() || value.value("type", nlohmann::json()) != "FeatureCollection") {
        return std::string("GeoJSON invalide: type FeatureCollection attendu");
    }
    const auto features = value.find("features");
    // Only the presence of an array is required: an empty one passes, and the features inside are
    // not examined.
    if (features == value.end() || !features->is_array()) return std::string("GeoJSON invalide: tableau features attendu");
    return std::nullopt;
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

// Both sides go through the same normalisation, so the comparison does not depend on which one is
// the published digest.
bool same_digest(std::string_view a, std::string_view b) { return normalized_digest(a) == normalized_digest(b); }

// A recorded digest is returned without opening the file, so it does not show a later change on
// disk. Hashing the file is the fallback, and an unreadable file gives nothing.
std::optional<std::string> installed_sha256(const InstalledFileMeta* record, const fs::path& path) {
    if (record && record->sha256) return record->sha256;
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::nullopt;
    return sha256_hex(*bytes);
}

std::string now_iso() { return utc_seconds_text(now_ms() / 1000).value(); }

bool sha256_matches(std::string_view bytes, std::string_view expected) {
    return same_digest(sha256_hex(bytes), expected);
}

// The texts are taken by value because the coroutine may resume after the caller's arguments are
// gone. The client and folders are references and must outlive the task.
runtime::Task<LayerDownload> download_layer_file(const http::HttpClient& client,
                                                 const app_context::DataFolders& folders, std::string country,
                                                 std::string key, std::string file, DownloadSource source) {
    using oaci_data::CANCEL_REQUESTED;
    // Cancellation is looked at here and again after the response; past that second check, the
    // file is carried through to installation.
    if (CANCEL_REQUESTED.load()) co_return failed(key, std::string(oaci_data::DOWNLOAD_CANCELLED));
    // Shared ownership lets the request hold the sink while this coroutine still reads it after
    // the request has been moved away.
    auto sink = std::make_shared<LayerBodySink>(file, source.size);
    http::HttpRequest request;
    request.url = source.url;
    request.headers.emplace_back("Cache-Control", "no-cache");
    request.body_sink = sink;
    auto response = co_await client.send(std::move(request));
    // Looked at before the response, so that a size refusal is reported with its own message
    // rather than with whatever the client makes of the stopped transfer.
    if (sink->error()) co_return failed(key, *sink->error());
    if (!response) co_return failed(key, "téléchargement " + file + ": " + response.error().description);
    // Kept apart from other failures so the caller can tell a file that does not exist at the
    // source from one that could not be fetched.
    if (response->status == 404) co_return LayerDownload{key, FileNotPublished{}};
    if (!response->is_success()) co_return failed(key, file + ": " + http::http_status_text(response->status));
    if (CANCEL_REQUESTED.load()) co_return failed(key, std::string(oaci_data::DOWNLOAD_CANCELLED));

    // L'empreinte du manifeste porte sur les octets publiés, avant tout décodage (marque d'ordre
    // des octets comprise) ; le fichier écrit est le texte rendu en UTF-8.
    const std::string published = sink->published_digest();
    if (source.sha256 && !same_digest(published, *source.sha256)) {
        co_return failed(key, file + ": empreinte SHA-256 différente du manifest");
    }
    std::string text = http::decode_response_text(sink->body(), sink->content_type());
    if (auto invalid = validate_geojson(text)) co_return failed(key, file + ": " + *invalid);
    auto folder = geojson_dir(folders);
    if (!folder) co_return failed(key, folder.error());

    // Size and digest are both taken before the text is moved into the write closure. The size is
    // that of the decoded text, which may differ from the announced size of the published bytes.
    const std::uint64_t size = text.size();
    // Empreinte gardée : celle que le manifeste annonce quand il en donne une (le prochain
    // contrôle de fraîcheur compare à l'annonce), sinon celle du texte écrit.
    std::string recorded = source.sha256 ? published : sha256_hex(text);
    // Lambda nommée : GCC 12 détruit deux fois une lambda temporaire d'une expression co_await.
    auto write = [folder = *folder, file, text = std::move(text)]() { return write_layer(folder, file, text); };
    auto written = co_await runtime::run_blocking(std::move(write));
    if (!written) co_return failed(key, written.error());

    InstalledFileMeta record;
    record.key = key;
    record.country = country;
    record.file = file;
    record.downloaded_at = now_iso();
    record.airac_cycle = source.cycle;
    record.size = size;
    record.active = true;
    record.source = source.source;
    record.sha256 = std::move(recorded);
    // The key is moved only here, in the last statement, because the earlier exits and the record
    // each need their own copy.
    co_return LayerDownload{std::move(key), FileInstalled{std::move(record)}};
}

}  // namespace ventrel_lib::geojson_data

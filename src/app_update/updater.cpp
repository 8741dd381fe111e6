/*
 * Queries the release feed with the current version, and downloads the archive of an update record
 * into memory. Both operations are coroutines that build one request, await the service's HTTP
 * client and turn a failure into a text. During a download the sink receives the headers, then the
 * chunks, and along the way it enforces the size limit, feeds the hash and reports progress. The
 * archive is handed back only after its signature has been verified with the bytes and the digest
 * computed during reception.
 */
#include "app_update/updater.hpp"

#include <charconv>

#include "app_update/minisign.hpp"
#include "app_update/update_constants.hpp"
#include "http/url_text.hpp"

namespace ventrel_lib::app_update {

namespace {

std::string transport_text(const std::string& url, const http::HttpError& error) {
    if (error.body_too_large) return "the response is too large (over the update size limit)";
    const char* kind = error.kind == http::TransportFailure::Timeout ? "operation timed out" : "error sending request";
    return std::string(kind) + " for url (" + std::string(http::without_query(url)) + "): " + error.description;
}

// Gives a length only when the whole header value is a decimal number that fits 64 bits: "1024"
// gives 1024, while "12abc", an empty value or an overflow gives nothing, which the sink treats as
// an unknown size rather than an error.
std::optional<std::uint64_t> content_length(const http::ResponseHeaders& headers) {
    const auto value = http::header_value(headers, "content-length");
    if (!value) return std::nullopt;
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return length;
}

// Garde le corps en mémoire, borné, et rend compte de chaque morceau.
class ArchiveSink final : public http::BodySink {
public:
    explicit ArchiveSink(ChunkCallback on_chunk) : on_chunk_(std::move(on_chunk)) {}

    bool begin(unsigned, const http::ResponseHeaders& headers) override {
        total_ = content_length(headers);
        // The announced size is refused before the reservation, so reserve never asks for more
        // than the limit.
        if (total_ && *total_ > MAX_ARCHIVE_BYTES) return too_large();
        if (total_) bytes_.reserve(static_cast<std::size_t>(*total_));
        return true;
    }
    bool write(std::string_view chunk) override {
        // Counts the received bytes again because the announced length may be absent or too small;
        // tested before the append, so the buffer never exceeds the limit and a total equal to it
        // still passes.
        if (bytes_.size() + chunk.size() > MAX_ARCHIVE_BYTES) return too_large();
        bytes_.append(chunk);
        // L'empreinte de la forme préhachée avance avec la réception : rien à relire à la fin.
        hasher_.update(chunk);
        if (on_chunk_) on_chunk_(bytes_.size(), total_);
        return true;
    }

    bool over_limit() const { return over_limit_; }
    std::string take() { return std::move(bytes_); }
    std::optional<std::string> digest() { return hasher_.finish(); }

private:
    bool too_large() {
        over_limit_ = true;
        return false;
    }
    ChunkCallback on_chunk_;
    std::optional<std::uint64_t> total_;
    std::string bytes_;
    Blake2b512 hasher_;
    bool over_limit_ = false;
};

}  // namespace

runtime::Task<Result<std::optional<UpdateRecord>>> check_for_update(const UpdateService& service) {
    const auto current = parse_semantic_version(service.current_version);
    if (!current) co_return fail("invalid current version: " + service.current_version);
    const std::string url = feed_url(service.feed_url_template, UPDATE_TARGET, UPDATE_ARCH);
    if (!is_allowed_update_address(url)) {
        co_return fail("Could not fetch a valid release JSON from the remote: refused feed address " +
                       std::string(http::without_query(url)));
    }
    http::HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.total_timeout = CHECK_TIMEOUT;
    request.max_body_bytes = MAX_FEED_BYTES;
    auto answer = co_await service.client().send(std::move(request));
    if (!answer) co_return fail(transport_text(url, answer.error()));
    // 204 is a success without a record; it leaves before the parser, which would find no body to
    // read.
    if (answer->status == 204) co_return std::optional<UpdateRecord>();
    if (!answer->is_success()) {
        co_return fail("Could not fetch a valid release JSON from the remote: status code " +
                       std::to_string(answer->status));
    }
    co_return parse_update_feed(answer->body, std::string(UPDATE_TARGET) + "-" + UPDATE_ARCH, *current);
}

// Both references are read again after the await, so the caller must keep the service and the
// record alive until the task ends.
runtime::Task<Result<std::string>> download_update(const UpdateService& service, const UpdateRecord& update,
                                                   ChunkCallback on_chunk) {
    auto sink = std::make_shared<ArchiveSink>(std::move(on_chunk));
    http::HttpRequest request;
    request.url = update.url;
    request.headers = {{"Accept", "application/octet-stream"}};
    request.total_timeout = DOWNLOAD_TIMEOUT;
    // The sink is shared so that this coroutine can still read it after the request has been moved
    // into the client.
    request.body_sink = sink;
    // Une redirection garde la règle des adresses : HTTPS hors de la boucle locale.
    request.redirect_allowed = [](std::string_view target) { return is_allowed_update_address(target); };
    request.redirect_refusal = "redirect refused (https required)";
    auto answer = co_await service.client().send(std::move(request));
    // Checked before the answer, so that a refusal by the sink gets this text whatever result the
    // client returns.
    if (sink->over_limit()) co_return fail("the update archive is too large (over 256 MiB)");
    if (!answer) co_return fail(transport_text(update.url, answer.error()));
    if (!answer->is_success()) {
        co_return fail("Download request failed with status code " + std::to_string(answer->status));
    }
    std::string bytes = sink->take();
    const auto digest = sink->digest();
    // Vérifiée avant d'être gardée : une archive mal signée n'est jamais rendue.
    if (auto verified = verify_release_signature(service.public_key, update.signature, update.version, bytes,
                                                 digest ? &*digest : nullptr);
        !verified) {
        co_return std::move(verified).failure();
    }
    co_return bytes;
}

}  // namespace ventrel_lib::app_update

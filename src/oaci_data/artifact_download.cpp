/*
 * Brings one artifact of the distribution onto the disk, extending a partial file when one is
 * there. download_artifact checks the target first, then prepare_partial decides whether the
 * partial file is installed, discarded or continued, and PartialFileSink writes and hashes the
 * body as it arrives. The length of the partial file, the resume offset and the running hash must
 * describe the same bytes, because the finished file is not read again before installation. Disk
 * work outside the transfer goes through run_blocking, and download_artifact replaces the target
 * only after size and SHA-256 have both matched.
 */
#include "oaci_data/artifact_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "common/ascii_case.hpp"
#include "common/digest_text.hpp"
#include "common/file_descriptor.hpp"
#include "common/file_io.hpp"
#include "http/status_text.hpp"
#include "oaci_data/cancel_flag.hpp"
#include "oaci_data/distribution_constants.hpp"
#include "oaci_data/paths.hpp"
#include "runtime/runtime.hpp"

// Faux positif de GCC 12 sur les trames de coroutine d'Asio (voir le serveur de la boucle locale).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::oaci_data {

namespace {

namespace fs = std::filesystem;

// Longueur d'un fichier ordinaire (lien suivi) ; nullopt pour toute erreur.
std::optional<std::uint64_t> file_length(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

// A file that is already gone counts as removed, since fs::remove reports no error for it. The
// step only prefixes the failure message.
Status remove_file(const fs::path& path, std::string_view step) {
    std::error_code error;
    fs::remove(path, error);
    if (error) return fail(std::string(step) + " " + path.string() + ": " + error.message());
    return success();
}

// Texte d'en-tête cité dans un message : vide s'il porte autre chose que de l'ASCII visible.
std::string quoted_header(const std::optional<std::string>& value) {
    if (!value) return {};
    for (const char ch : *value) {
        const auto c = static_cast<unsigned char>(ch);
        // A tab passes, but a single other control byte, or one from 0x7f up, drops the whole
        // value, so the message then shows empty parentheses.
        if ((c < 0x20 && c != '\t') || c >= 0x7f) return {};
    }
    return *value;
}

// Reçoit le corps dans le fichier partiel et l'empreinte au passage, sur le fil des transferts.
class PartialFileSink final : public http::BodySink {
public:
    // The hasher must already have absorbed the first offset bytes of the partial file, otherwise
    // the final digest cannot match after a resume.
    PartialFileSink(fs::path partial, fs::path target, std::string url, std::uint64_t offset, std::uint64_t size,
                    Sha256 hasher, DistributionProgressTracker* tracker)
        : partial_(std::move(partial)),
          target_(std::move(target)),
          url_(std::move(url)),
          offset_(offset),
          size_(size),
          hasher_(std::move(hasher)),
          tracker_(tracker) {}

    // Settles from the status whether the body continues the partial file or replaces it. With an
    // offset of 400, a 206 must announce "bytes 400-" and is appended, while a 200 takes the 400
    // bytes back from the tracker and starts over with a fresh hash. Any status other than 200 and
    // 206 is refused before the file is opened, so the partial bytes survive an error reply.
    bool begin(unsigned status, const http::ResponseHeaders& headers) override {
        began_ = true;
        bool append = false;
        if (status == 206 && offset_ > 0) {
            const auto range = http::header_value(headers, "content-range");
            // Unité sans casse (RFC 9110), comme pour la plage demandée au serveur local.
            if (!range || !ascii_lower(*range).starts_with("bytes " + std::to_string(offset_) + "-")) {
                return refuse("téléchargement " + url_ + ": Content-Range inattendu (" + quoted_header(range) + ")");
            }
            append = true;
        } else if (status == 200 && offset_ > 0) {
            // Le serveur a ignoré la reprise : tout recommence à zéro.
            if (tracker_ != nullptr) {
                tracker_->remove_bytes(offset_);
                tracker_->emit(true);
            }
            offset_ = 0;
            hasher_ = Sha256();
        } else if (status != 200 && status != 206) {
            return refuse("téléchargement " + url_ + ": " + http::http_status_text(status));
        }
        // Appending keeps the bytes already hashed; in the other cases truncation removes old
        // content that the new hash does not cover.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        file_.emplace(::open(partial_.c_str(), flags, 0666));
        if (!file_->is_open()) return refuse("écriture " + partial_.string() + ": " + system_error_text(errno));
        written_ = offset_;
        return true;
    }

    // Cancellation is looked at once per block, before anything is written. Blocks written earlier
    // stay in the partial file, and the next call hashes them again from the disk to resume.
    bool write(std::string_view bytes) override {
        if (CANCEL_REQUESTED.load()) return refuse(std::string(DOWNLOAD_CANCELLED));
        for (std::string_view rest = bytes; !rest.empty();) {
            const ssize_t count = ::write(file_->get(), rest.data(), rest.size());
            // An interrupted write is retried with the same remainder. A count of zero is turned
            // into EIO, because looping on it might never end.
            if (count <= 0) {
                const int code = count < 0 ? errno : EIO;
                if (count < 0 && code == EINTR) continue;
                return refuse("écriture " + partial_.string() + ": " + system_error_text(code));
            }
            rest.remove_prefix(static_cast<std::size_t>(count));
        }
        // The hash takes the block once, after all of it is written, however many partial writes
        // that needed.
        hasher_.update(bytes);
        written_ = written_ > UINT64_MAX - bytes.size() ? UINT64_MAX : written_ + bytes.size();
        if (tracker_ != nullptr) {
            tracker_->add_bytes(bytes.size());
            tracker_->emit(false);
        }
        // Stops a body longer than announced without waiting for its end. The excess is already on
        // disk, but prepare_partial deletes a partial file longer than the expected size on the
        // next attempt.
        if (written_ > size_) {
            return refuse(target_.string() + ": taille reçue supérieure aux " + std::to_string(size_) +
                          " octets annoncés");
        }
        return true;
    }

    bool began() const { return began_; }
    const std::optional<std::string>& error() const { return error_; }
    std::uint64_t written() const { return written_; }
    // Handed out as a mutable reference so that download_artifact can flush and close the
    // descriptor once the transfer is over.
    std::optional<FileDescriptor>& file() { return file_; }
    // Finishes the running hash, so it is called once, after the last write.
    std::string digest() { return hex_lower(hasher_.finish()); }

private:
    // Keeps the precise reason while returning the false that begin and write pass on;
    // download_artifact reads it before looking at the HTTP result.
    bool refuse(std::string message) {
        error_ = std::move(message);
        return false;
    }

    fs::path partial_;
    fs::path target_;
    std::string url_;
    std::uint64_t offset_;
    std::uint64_t size_;
    Sha256 hasher_;
    DistributionProgressTracker* tracker_;
    bool began_ = false;
    std::optional<FileDescriptor> file_;
    std::uint64_t written_ = 0;
    std::optional<std::string> error_;
};

// Bytes that need no transfer, from a valid target or a partial file, are counted here so that
// progress still reaches the full size. Without a tracker nothing happens.
void count_and_emit(DistributionProgressTracker* tracker, std::uint64_t bytes) {
    if (tracker == nullptr) return;
    tracker->add_bytes(bytes);
    tracker->emit(false);
}

// Où reprendre : le fichier partiel mesuré, supprimé s'il ne peut servir ; nullopt quand il est
// complet et juste (il a alors pris la place de la cible).
struct ResumePoint {
    bool installed = false;
    std::uint64_t offset = 0;
    // Holds exactly the first offset bytes of the partial file, and stays empty when the offset is
    // 0.
    Sha256 hasher;
};

// Compares the partial length with the expected size. For a size of 1000, a length of 1200 is
// deleted, 1000 is hashed and then installed or deleted, and 400 gives a resume at 400. A missing
// or empty file gives offset 0 with a fresh hash.
Result<ResumePoint> prepare_partial(const fs::path& partial, const fs::path& target, std::uint64_t size,
                                    const std::string& sha256) {
    ResumePoint point;
    const std::uint64_t length = file_length(partial).value_or(0);
    if (length > size) {
        if (auto removed = remove_file(partial, "nettoyage"); !removed) return removed.failure();
    } else if (length == size && length > 0) {
        // A separate hasher is used here so that point.hasher is still empty if the digest differs
        // and the download restarts from zero.
        Sha256 hasher;
        if (auto hashed = hash_file_into(partial, hasher); !hashed) return hashed.failure();
        if (hex_lower(hasher.finish()) == clean_sha256(sha256)) {
            if (auto moved = install_staged_file(partial, target); !moved) return moved.failure();
            point.installed = true;
        } else if (auto removed = remove_file(partial, "nettoyage"); !removed) {
            return removed.failure();
        }
    } else if (length > 0) {
        // Les octets déjà là entrent dans l'empreinte une seule fois, avant la suite reçue.
        if (auto hashed = hash_file_into(partial, point.hasher, length); !hashed) return hashed.failure();
        point.offset = length;
    }
    return point;
}

// Pousse le fichier partiel sur le disque et le ferme.
Status close_durably(FileDescriptor& file) {
    // The data must reach the disk before the rename, otherwise a crash could leave the final name
    // on incomplete content.
    if (::fdatasync(file.get()) != 0) return fail(system_error_text(errno));
    return file.close();
}

}  // namespace

std::string clean_sha256(std::string_view value) { return normalized_digest(value); }

// Adds to whatever the hasher already holds and does not finish it, which lets prepare_partial
// pass the same state on to the sink.
Status hash_file_into(const fs::path& path, Sha256& hasher, std::uint64_t limit) {
    const auto failure = [&](int code) { return fail("lecture " + path.string() + ": " + system_error_text(code)); };
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return failure(errno);
    std::vector<char> buffer(HASH_CHUNK_SIZE);
    for (std::uint64_t remaining = limit; remaining > 0;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
        const ssize_t count = ::read(file.get(), buffer.data(), wanted);
        if (count < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        // Reaching the end of the file before the limit is not a failure: the hash then covers the
        // bytes that were there.
        if (count == 0) break;
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        remaining -= static_cast<std::uint64_t>(count);
    }
    return success();
}

runtime::Task<Result<std::string>> file_sha256(fs::path path) {
    // GCC 12 copie mal un lambda temporaire à captures dans une expression co_await : il est
    // nommé d'abord (ici et plus bas).
    auto hash = [path = std::move(path)]() -> Result<std::string> {
        Sha256 hasher;
        if (auto hashed = hash_file_into(path, hasher); !hashed) return hashed.failure();
        return hex_lower(hasher.finish());
    };
    co_return co_await runtime::run_blocking(std::move(hash));
}

// A missing or unmeasurable file answers false, which leads to a download, whereas a read error
// during hashing is returned as a failure. The size is compared first, so a file of the wrong
// length is not hashed.
runtime::Task<Result<bool>> artifact_matches(fs::path path, std::uint64_t size, std::string sha256, bool trust_size) {
    auto measure = [path]() -> Result<std::optional<std::uint64_t>> { return file_length(path); };
    const auto length = co_await runtime::run_blocking(std::move(measure));
    if (!length || !*length || **length != size) co_return false;
    if (trust_size) co_return true;
    auto digest = co_await file_sha256(std::move(path));
    if (!digest) co_return digest.failure();
    co_return *digest == clean_sha256(sha256);
}

// Moves the old destination aside before renaming the staged file, so there is something to put
// back if the second rename fails. For "a.bin" the backup is ".a.bin.previous" in the same folder.
Status install_staged_file(const fs::path& staged, const fs::path& destination) {
    std::error_code error;
    std::optional<fs::path> backup;
    if (fs::exists(fs::status(destination, error))) {
        const std::string name = destination.filename().string();
        if (name.empty() || name == "." || name == "..") return fail("nom de fichier invalide: " + destination.string());
        backup = destination.parent_path() / ("." + name + ".previous");
        // A leftover backup is cleared first. The rename then overwrites the error code, so its
        // result alone decides whether to go on.
        fs::remove(*backup, error);
        fs::rename(destination, *backup, error);
        if (error) return fail("préparation " + destination.string() + ": " + error.message());
    }
    fs::rename(staged, destination, error);
    if (error) {
        // A separate code keeps the restoration from overwriting the error that the message
        // reports.
        std::error_code ignored;
        if (backup) fs::rename(*backup, destination, ignored);
        return fail("installation " + destination.string() + ": " + error.message());
    }
    // The new file is in place by now, so failing to delete the backup does not fail the
    // installation.
    if (backup) fs::remove(*backup, error);
    sync_directory(destination.parent_path());
    return success();
}

// The client and the tracker are not copied, so both must outlive the task; the strings and paths
// are held by value across the suspensions.
runtime::Task<Status> download_artifact(const http::HttpClient& client, std::string base_url, std::string key,
                                        std::string sha256, fs::path target, std::uint64_t size,
                                        DistributionProgressTracker* tracker, http::AbandonFlag abandon) {
    if (CANCEL_REQUESTED.load()) co_return fail(std::string(DOWNLOAD_CANCELLED));
    auto matches = co_await artifact_matches(target, size, sha256, false);
    if (!matches) co_return matches.failure();
    if (*matches) {
        count_and_emit(tracker, size);
        co_return success();
    }
    const fs::path folder = target.parent_path();
    if (folder.empty()) co_return fail("dossier invalide: " + target.string());
    auto partial = partial_download_path(target);
    if (!partial) co_return partial.failure();
    auto url = distribution_object_url(base_url, key);
    if (!url) co_return url.failure();

    // Capturing by reference is sound because the coroutine stays suspended, with its locals
    // alive, until this work returns.
    auto prepare = [&]() -> Result<ResumePoint> {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) return fail("création " + folder.string() + ": " + error.message());
        return prepare_partial(*partial, target, size, sha256);
    };
    auto resume = co_await runtime::run_blocking(std::move(prepare));
    if (!resume) co_return resume.failure();
    if (resume->installed) {
        count_and_emit(tracker, size);
        co_return success();
    }
    // Counted before the request is sent; begin takes the same amount back if the server ignores
    // the range.
    if (resume->offset > 0) count_and_emit(tracker, resume->offset);

    http::HttpRequest request;
    request.url = *url;
    if (resume->offset > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(resume->offset) + "-");
    request.abandon = std::move(abandon);
    auto sink = std::make_shared<PartialFileSink>(*partial, target, *url, resume->offset, size,
                                                  std::move(resume->hasher), tracker);
    request.body_sink = sink;
    auto response = co_await client.send(std::move(request));
    // Le puits ne sert plus au fil des transferts : sa faute, s'il en a vu une, prime.
    if (sink->error()) co_return fail(*sink->error());
    // Once headers were accepted for examination the failure is reported as a read, before that as
    // a download.
    if (!response) {
        const std::string step = sink->began() ? "lecture " : "téléchargement ";
        co_return fail(step + *url + ": " + response.error().description);
    }
    if (!sink->began() || !sink->file()) {
        co_return fail("téléchargement " + *url + ": " + http::http_status_text(response->status));
    }
    auto flush = [&]() { return close_durably(*sink->file()); };
    auto closed = co_await runtime::run_blocking(std::move(flush));
    if (!closed) co_return fail("validation " + partial->string() + ": " + closed.error());
    // A body that is too short leaves the partial file in place, so a later call can ask for the
    // rest.
    if (sink->written() != size) {
        co_return fail(target.string() + ": " + std::to_string(sink->written()) + " octets reçus sur " +
                       std::to_string(size));
    }
    // Here the length is right but the content is wrong, so no resume could repair it and the
    // partial file is deleted.
    if (sink->digest() != clean_sha256(sha256)) {
        std::error_code ignored;
        fs::remove(*partial, ignored);
        co_return fail(target.string() + ": checksum SHA-256 différent");
    }
    auto install = [&]() { return install_staged_file(*partial, target); };
    co_return co_await runtime::run_blocking(std::move(install));
}

}  // namespace ventrel_lib::oaci_data

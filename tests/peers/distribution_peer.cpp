/*
 * Serves the files of a folder over HTTP/1.1 on a loopback port and spoils chosen replies on
 * demand. The constructor queues the accept loop and starts one thread, which runs the coroutines
 * of all connections. For each request, answer() notes it, picks up the fault and callbacks in
 * force, then sends a listing, a short error or the object through send_file(). The test's threads
 * and the peer's thread share State, whose mutex guards the faults, callbacks, noted requests and
 * counters.
 */
#include "peers/distribution_peer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/percent_decoding.hpp"
#include "runtime/asio.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

// Faux positif de GCC 12 sur les trames de coroutine d'Asio (voir le serveur de la boucle locale).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
template <class T>
using Task = asio::awaitable<T>;

namespace {
constexpr std::size_t CHUNK_BYTES = 256 * 1024;
constexpr std::size_t SLOW_CHUNK_BYTES = 16 * 1024;
constexpr std::chrono::milliseconds SLOW_INTERVAL{20};
}  // namespace

struct DistributionPeer::State {
    State(std::filesystem::path root, std::string objects) : folder(std::move(root)), prefix(std::move(objects) + "/") {
        // Port 0 lets the system pick a free port. The bind happens here, before the thread
        // starts, so base_url() can give the real port as soon as the peer is built.
        acceptor.emplace(*io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    }
    // The order matters: once run() has returned and the thread is joined, no coroutine is
    // executing any more. The acceptor goes before the context it belongs to. Resetting io here
    // destroys the suspended coroutines while the mutex and counters still exist; InFlight's
    // destructor needs them, and they would be gone first if io were left to member destruction.
    ~State() {
        io->stop();
        if (thread.joinable()) thread.join();
        acceptor.reset();
        io.reset();
    }

    std::filesystem::path folder;
    std::string prefix;
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
    std::optional<tcp::acceptor> acceptor;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, DistributionFault> faults;
    std::function<void(const DistributionRequest&)> hook;
    std::function<PeerReply(const DistributionRequest&)> listing;
    std::vector<DistributionRequest> requests;
    std::size_t in_flight = 0;
    std::size_t max_in_flight = 0;
};

namespace {

using State = DistributionPeer::State;

// Each line in `extra` must bring its own CRLF, because the last one added here closes the header
// block.
std::string head(unsigned status, std::uint64_t length, const std::string& extra = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " " +
           std::string(bhttp::obsolete_reason(bhttp::int_to_status(status))) + "\r\nContent-Length: " +
           std::to_string(length) + "\r\n" + extra + "\r\n";
}

// Décalage de « bytes=N- », ou nullopt.
std::optional<std::uint64_t> range_offset(std::string_view range) {
    if (!range.starts_with("bytes=") || !range.ends_with("-")) return std::nullopt;
    // Removes the 6 characters of the unit and the final dash: "bytes=120-" has 10 characters, so
    // 3 remain, "120". "bytes=-" leaves nothing and gives nullopt, as does a bounded range such as
    // "bytes=0-99".
    range = range.substr(6, range.size() - 7);
    if (range.empty()) return std::nullopt;
    std::uint64_t offset = 0;
    for (const char c : range) {
        if (c < '0' || c > '9') return std::nullopt;
        offset = offset * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return offset;
}

// Counts a reply for as long as the object lives, so each way out of a turn of the loop in
// answer(), `continue` and `co_return` included, lowers the count again.
struct InFlight {
    explicit InFlight(State& s) : state(s) {
        std::lock_guard guard(state.mutex);
        state.max_in_flight = std::max(state.max_in_flight, ++state.in_flight);
    }
    ~InFlight() {
        std::lock_guard guard(state.mutex);
        --state.in_flight;
    }
    State& state;
};

// Envoie [from, from + length) du fichier, puis `extra` ; `flip` change l'octet à cette position.
Task<error_code> send_file(tcp::socket& socket, const std::filesystem::path& path, std::uint64_t from,
                           std::uint64_t length, std::string extra, std::optional<std::uint64_t> flip, bool slow) {
    error_code error;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) co_return asio::error::not_found;
    std::vector<char> buffer(slow ? SLOW_CHUNK_BYTES : CHUNK_BYTES);
    std::uint64_t position = from;
    const std::uint64_t end = from + length;
    while (!error && position < end) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - position));
        const ssize_t count = ::pread(fd, buffer.data(), wanted, static_cast<off_t>(position));
        // Also reached when the file has shrunk since its size was read. The announced length can
        // then no longer be met, so the error makes answer() drop the connection.
        if (count <= 0) {
            error = asio::error::eof;
            break;
        }
        const auto got = static_cast<std::size_t>(count);
        // The flip position is absolute in the file, so it is tested against this chunk before
        // `position` advances. For 300000 bytes sent from 0, flip is 299999: the second chunk
        // starts at 262144 and the changed byte is buffer[37855]. XOR with a nonzero value
        // guarantees a different byte.
        if (flip && *flip >= position && *flip < position + got) buffer[*flip - position] ^= 0x5a;
        position += got;
        co_await asio::async_write(socket, asio::buffer(buffer.data(), got),
                                   asio::redirect_error(asio::use_awaitable, error));
        if (slow && !error) {
            // A timer rather than a sleep: the single thread stays free to serve the other
            // connections during the pause.
            asio::steady_timer pause(socket.get_executor(), SLOW_INTERVAL);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
        }
    }
    ::close(fd);
    if (!error && !extra.empty()) {
        co_await asio::async_write(socket, asio::buffer(extra), asio::redirect_error(asio::use_awaitable, error));
    }
    co_return error;
}

Task<void> answer(tcp::socket socket, State& state) {
    // Kept across the loop because a read may take in the start of the next request on the same
    // connection.
    beast::flat_buffer buffer;
    for (;;) {
        bhttp::request<bhttp::empty_body> request;
        error_code error;
        co_await bhttp::async_read(socket, buffer, request, asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return;
        std::string target(request.target());
        std::string query;
        // The query is cut off before the key is decoded, so an escaped "%3F" stays part of the
        // key.
        if (const auto mark = target.find('?'); mark != std::string::npos) {
            query = target.substr(mark + 1);
            target.resize(mark);
        }
        const std::string_view prefix = state.prefix;
        DistributionRequest noted{
            ventrel_lib::percent_decoded(target.starts_with(prefix) ? target.substr(prefix.size()) : target), query,
            std::string(request[bhttp::field::range]), std::string(request[bhttp::field::cache_control])};
        DistributionFault fault = DistributionFault::None;
        std::function<void(const DistributionRequest&)> hook;
        std::function<PeerReply(const DistributionRequest&)> listing;
        {
            // The callbacks are copied under the lock but called after its release, so they may
            // use the peer's own methods without deadlock. The request is already noted when the
            // hook runs, but its fault is already chosen: a set_fault() made in the hook applies
            // from the next request.
            std::lock_guard guard(state.mutex);
            state.requests.push_back(noted);
            if (auto found = state.faults.find(noted.key); found != state.faults.end()) fault = found->second;
            hook = state.hook;
            listing = state.listing;
        }
        if (hook) hook(noted);
        InFlight counted(state);

        if (listing && target == prefix) {
            const PeerReply listed = listing(noted);
            const std::string reply = head(listed.status, listed.body.size(), "Content-Type: application/xml\r\n") +
                                      listed.body;
            co_await asio::async_write(socket, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, error));
            if (error || !request.keep_alive()) co_return;
            continue;
        }

        const std::filesystem::path path = state.folder / noted.key;
        std::error_code missing;
        const bool inside = target.starts_with(prefix) && !noted.key.empty() && noted.key.find("..") == std::string::npos;
        const auto size = inside ? std::filesystem::file_size(path, missing) : 0;
        std::string reply;
        // A missing file wins over ServerError, so that fault gives 500 only for a key whose file
        // exists. The 6 is the length of "absent" and must follow that text.
        if (!inside || missing || fault == DistributionFault::NotFound) {
            reply = head(404, 6) + "absent";
        } else if (fault == DistributionFault::ServerError) {
            reply = head(500, 0);
        }
        if (!reply.empty()) {
            co_await asio::async_write(socket, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, error));
            if (error) co_return;
            continue;
        }

        std::uint64_t from = range_offset(noted.range).value_or(0);
        if (fault == DistributionFault::IgnoreRange) from = 0;
        // Without this bound, the unsigned subtraction below would wrap for an offset past the
        // end.
        if (from > size) from = size;
        std::uint64_t length = size - from;
        std::string extra;
        std::optional<std::uint64_t> flip;
        // For 1000 bytes and "bytes=400-", length is 600. ShortBody makes it 599 and LongBody
        // sends 601, and Content-Length follows both, so the HTTP message stays consistent and the
        // client has to compare with the size it expects.
        if (fault == DistributionFault::ShortBody && length > 0) --length;
        if (fault == DistributionFault::LongBody) extra = "x";
        if (fault == DistributionFault::WrongBody && size > 0) flip = size - 1;
        std::string range_header;
        unsigned status = 200;
        // "bytes=0-" gets a 206 too, although the whole file is sent.
        if (from > 0 || (!noted.range.empty() && fault != DistributionFault::IgnoreRange)) {
            status = 206;
            // Only the header lies here: the body still starts at `from`.
            const std::uint64_t shown = fault == DistributionFault::WrongContentRange ? 0 : from;
            const char* unit = fault == DistributionFault::CapitalisedUnit ? "Bytes " : "bytes ";
            range_header = "Content-Range: " + std::string(unit) + std::to_string(shown) + "-" +
                           std::to_string(size == 0 ? 0 : size - 1) + "/" + std::to_string(size) + "\r\n";
        }
        const std::string reply_head = head(status, length + extra.size(), range_header);
        co_await asio::async_write(socket, asio::buffer(reply_head), asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return;
        // The headers are already gone, so closing the connection is the one way left to report a
        // failure.
        error = co_await send_file(socket, path, from, length, extra, flip, fault == DistributionFault::Slow);
        if (error || !request.keep_alive()) co_return;
    }
}

Task<void> accept_loop(State& state) {
    for (;;) {
        error_code error;
        tcp::socket socket = co_await state.acceptor->async_accept(asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return;
        asio::co_spawn(*state.io, answer(std::move(socket), state), asio::detached);
    }
}

}  // namespace

DistributionPeer::DistributionPeer(std::filesystem::path folder, std::string prefix)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), state_(std::make_unique<State>(folder_, prefix_)) {
    // Queued before the thread starts, because run() returns at once when the context has no work.
    asio::co_spawn(*state_->io, accept_loop(*state_), asio::detached);
    state_->thread = std::thread([io = state_->io.get()] { io->run(); });
}

// Defined here because State is incomplete in the header and unique_ptr needs the full type to
// delete it.
DistributionPeer::~DistributionPeer() = default;

std::string DistributionPeer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(state_->acceptor->local_endpoint().port()) + prefix_;
}

void DistributionPeer::set_fault(const std::string& key, DistributionFault fault) {
    std::lock_guard guard(state_->mutex);
    state_->faults[key] = fault;
}

void DistributionPeer::on_request(std::function<void(const DistributionRequest&)> hook) {
    std::lock_guard guard(state_->mutex);
    state_->hook = std::move(hook);
}

void DistributionPeer::on_listing(std::function<PeerReply(const DistributionRequest&)> listing) {
    std::lock_guard guard(state_->mutex);
    state_->listing = std::move(listing);
}

std::vector<DistributionRequest> DistributionPeer::requests() const {
    std::lock_guard guard(state_->mutex);
    return state_->requests;
}

std::size_t DistributionPeer::count(const std::string& key) const {
    std::lock_guard guard(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                                  [&](const DistributionRequest& r) { return r.key == key; }));
}

std::size_t DistributionPeer::max_in_flight() const {
    std::lock_guard guard(state_->mutex);
    return state_->max_in_flight;
}

}  // namespace ventrel_test

/*
 * Runs a scripted HTTP/1.1 server, plain or TLS, on one thread of its own. The constructor
 * listens, queues the accept loop and starts the thread; each connection then becomes a coroutine
 * that reads a request, asks the script for a reply, records the request and writes the reply. The
 * coroutines and the script share that single thread, so a script that blocks holds up every
 * connection. The mutex guards the request log and the abandon count, which test threads read or
 * wait on through the condition variable.
 */
#include "peers/upstream_peer.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/asio.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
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

struct UpstreamPeer::State {
    State(Script s, std::optional<TestCertificate> certificate, const std::string& address, std::uint16_t port,
          bool keep)
        : script(std::move(s)), keep_requests(keep) {
        if (certificate) {
            tls.emplace(asio::ssl::context::tls_server);
            tls->use_certificate_chain(asio::buffer(certificate->certificate_pem));
            tls->use_private_key(asio::buffer(certificate->private_key_pem), asio::ssl::context::pem);
        }
        // Binds and listens at once, and throws if the address or port cannot be used. The port is
        // therefore known before the thread exists, and an early client waits in the listen queue.
        acceptor.emplace(*io, tcp::endpoint(asio::ip::make_address(address), port));
    }

    // Les tâches en cours disparaissent avec le contexte, avant l'écoute et le script.
    ~State() {
        // The order matters: stop() makes run() return, and the join ensures no coroutine is
        // executing. Destroying the context then frees the suspended coroutines, which still refer
        // to this State, its TLS context and its script. The acceptor goes before the context it
        // belongs to.
        io->stop();
        if (thread.joinable()) thread.join();
        acceptor.reset();
        io.reset();
    }

    void record(PeerRequest request) {
        std::lock_guard guard(mutex);
        // With keep_requests off the log stays empty, so waiting for one request or more lasts the
        // whole limit and returns false.
        if (keep_requests) requests.push_back(std::move(request));
        arrived.notify_all();
    }

    Script script;
    bool keep_requests;
    std::optional<asio::ssl::context> tls;
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
    std::optional<tcp::acceptor> acceptor;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<PeerRequest> requests;
    std::size_t abandoned = 0;
};

namespace {

using State = UpstreamPeer::State;

// Une poussée de vols enregistrés dépasse vite le mégaoctet par défaut de Beast.
constexpr std::uint64_t MAX_REQUEST_BODY_BYTES = 64ull * 1024 * 1024;

// Vrai si le client est parti (fin de flux) pendant le silence demandé.
Task<bool> client_leaves_during(tcp::socket& socket, std::chrono::milliseconds delay) {
    // The timer and the flag are shared with the handler below because that handler may run after
    // this coroutine has finished.
    auto timer = std::make_shared<asio::steady_timer>(socket.get_executor(), delay);
    auto left = std::make_shared<bool>(false);
    // Readability is the signal: the end of the stream makes the socket readable and cuts the
    // timer short. Further bytes would do the same, so a client must stay quiet until its delayed
    // reply arrives.
    socket.async_wait(tcp::socket::wait_read, [timer, left](error_code error) {
        if (error) return;
        *left = true;
        timer->cancel();
    });
    error_code ignored;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    // Withdraws the wait still pending on the socket; its handler then receives an error and
    // leaves the flag alone.
    if (!*left) socket.cancel(ignored);
    co_return *left;
}

std::string head_of(const PeerReply& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       std::string(bhttp::obsolete_reason(bhttp::int_to_status(reply.status))) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    // The length is that of the full body even when cut_at is set: a body of 1000 bytes cut at 300
    // announces 1000, which lets the client notice the loss. Headers from the script are written
    // as given, so a Content-Length among them would appear twice.
    if (reply.close_delimited) {
        head += "Connection: close\r\n";
    } else if (reply.status != 204 && reply.status != 304)
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    return head + "\r\n";
}

// Vrai quand la réponse finit par la fermeture : TLS l'annonce alors proprement (close_notify).
template <class Stream>
Task<bool> answer(Stream& stream, tcp::socket& socket, State& state) {
    // Lives outside the loop because a read may take in bytes of the next request on the same
    // connection. The parser is new on each turn since it handles a single message.
    beast::flat_buffer buffer;
    for (;;) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.body_limit(MAX_REQUEST_BODY_BYTES);
        error_code error;
        co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
        // A closed connection, a malformed request and a body over the limit all end here, with no
        // reply and nothing recorded.
        if (error) co_return false;
        const bhttp::request<bhttp::string_body>& request = parser.get();

        PeerRequest noted{std::string(request.method_string()),
                          std::string(request.target()),
                          {},
                          {},
                          request.body(),
                          std::chrono::steady_clock::now()};
        for (const auto& field : request) {
            std::string name(field.name_string());
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            noted.header_list.emplace_back(name, std::string(field.value()));
            // emplace keeps the first value when a header is repeated; header_list above holds all
            // of them.
            noted.headers.emplace(std::move(name), std::string(field.value()));
        }
        // The script runs before the request is recorded, so a test woken by wait_for_requests
        // knows that its script has already handled that request. Recording comes before the
        // delay, so a request later abandoned is in the log too.
        const PeerReply reply = state.script(noted);
        state.record(std::move(noted));

        if (reply.delay.count() > 0 && co_await client_leaves_during(socket, reply.delay)) {
            std::lock_guard guard(state.mutex);
            ++state.abandoned;
            state.arrived.notify_all();
            co_return false;
        }
        co_await asio::async_write(stream, asio::buffer(head_of(reply)),
                                   asio::redirect_error(asio::use_awaitable, error));
        // substr clamps, so a cut beyond the end sends the whole body.
        const std::string_view sent = std::string_view(reply.body).substr(0, reply.cut_at.value_or(reply.body.size()));
        const std::size_t pieces = std::max<std::size_t>(1, reply.pieces);
        // Rounds up: 10 bytes in 4 pieces gives a size of 3, sent as 3, 3, 3 and 1. Rounding can
        // yield fewer pieces than asked: 10 bytes in 8 pieces gives a size of 2, hence 5 pieces.
        // The size comes from the full body, so a cut at 5 sends 3 then 2. An empty body gives 0,
        // but the loop is then never entered.
        const std::size_t piece_size = (reply.body.size() + pieces - 1) / pieces;
        for (std::size_t at = 0; !error && at < sent.size(); at += piece_size) {
            if (at > 0) {
                asio::steady_timer pause(socket.get_executor(), reply.piece_interval);
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
            }
            const std::string piece(sent.substr(at, piece_size));
            co_await asio::async_write(stream, asio::buffer(piece), asio::redirect_error(asio::use_awaitable, error));
        }
        if (reply.close_delimited) co_return !error;
        // A cut reply must close here, since the client still expects the missing bytes. Returning
        // false makes serve skip the TLS shutdown, so the stream ends abruptly.
        if (error || reply.cut_at || !request.keep_alive()) co_return false;
    }
}

Task<void> serve(tcp::socket socket, State& state) {
    if (!state.tls) {
        co_await answer(socket, socket, state);
        co_return;
    }
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *state.tls);
    error_code error;
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
    // The TCP socket under the TLS stream is passed as well, because the silence watches the raw
    // connection and not the decrypted data.
    if (co_await answer(stream, stream.next_layer(), state)) {
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, error));
    }
}

Task<void> accept_loop(State& state) {
    for (;;) {
        error_code error;
        tcp::socket socket = co_await state.acceptor->async_accept(asio::redirect_error(asio::use_awaitable, error));
        // An accept error ends the loop for good; connections already open carry on.
        if (error) co_return;
        // En-tête et corps partent en deux écritures : sans TCP_NODELAY, la seconde attend
        // l'accusé retardé du client (40 ms par réponse).
        socket.set_option(tcp::no_delay(true), error);
        // Each connection gets its own coroutine, so a delayed or slowly sent reply does not hold
        // back the others.
        asio::co_spawn(*state.io, serve(std::move(socket), state), asio::detached);
    }
}

}  // namespace

// state_ must be initialised first: port_ reads the port actually bound, which matters when 0 was
// requested. address is only moved into address_ once State has used it.
UpstreamPeer::UpstreamPeer(Script script, std::optional<TestCertificate> tls, std::string address, std::uint16_t port,
                           bool keep_requests)
    : state_(std::make_unique<State>(std::move(script), std::move(tls), address, port, keep_requests)),
      port_(state_->acceptor->local_endpoint().port()),
      tls_(state_->tls.has_value()),
      address_(std::move(address)) {
    // Queued before the thread starts, because run() returns immediately when the context has no
    // work.
    asio::co_spawn(*state_->io, accept_loop(*state_), asio::detached);
    state_->thread = std::thread([io = state_->io.get()] { io->run(); });
}

UpstreamPeer::~UpstreamPeer() = default;

std::string UpstreamPeer::base_url() const {
    if (address_ != DEFAULT_PEER_ADDRESS) return (tls_ ? "https://" : "http://") + address_ + ":" + std::to_string(port_);
    return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<PeerRequest> UpstreamPeer::requests() const {
    std::lock_guard guard(state_->mutex);
    return state_->requests;
}

std::size_t UpstreamPeer::abandoned() const {
    std::lock_guard guard(state_->mutex);
    return state_->abandoned;
}

bool UpstreamPeer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // The condition variable is shared with the abandon count, so a wake-up may concern the other
    // one; the predicate is checked again each time.
    return state_->arrived.wait_for(lock, limit, [&] { return state_->requests.size() >= count; });
}

bool UpstreamPeer::wait_for_abandoned(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->arrived.wait_for(lock, limit, [&] { return state_->abandoned >= count; });
}

UpstreamPeer::Script always(PeerReply reply) {
    return [reply](const PeerRequest&) { return reply; };
}

// The certificate carries the listening address as an IP entry, so it matches the host in
// base_url().
std::unique_ptr<UpstreamPeer> foreign_peer() {
    constexpr const char* address = "127.0.0.9";
    return std::make_unique<UpstreamPeer>(always(PeerReply(200, "ailleurs", {{"Content-Type", "application/pdf"}})),
                                          test_authority().issue(address, {std::string("IP:") + address}), address);
}

}  // namespace ventrel_test

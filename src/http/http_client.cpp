/*
 * Runs HTTP requests as coroutines over libcurl. HttpClient::send turns a request into a
 * configured Transfer, hands it to the client's transfer loop and suspends until the transfer's
 * completion callback posts the outcome back to the caller's executor. Meanwhile the libcurl
 * callbacks fill the Transfer with headers, body and stop flags, which Transfer::outcome turns
 * into a response or a classified error. Transfers of one client share DNS, TLS session and
 * connection caches under its locks. Process-wide clients are never destroyed; their transfers are
 * stopped at exit.
 */
#include "http/http_client.hpp"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "common/ascii_case.hpp"
#include "common/panic.hpp"
#include "http/url_text.hpp"

namespace ventrel_lib::http {

namespace {

using Clock = std::chrono::steady_clock;

using Outcome = Result<HttpResponse, HttpError>;

// Receive buffer size asked of libcurl, 262144 bytes, and only when the body goes to a sink.
constexpr long SINK_BUFFER_BYTES = 256 * 1024;

// Un transfert et tout ce que libcurl lit par pointeur pendant qu'il tourne (corps envoyé,
// en-têtes, tampon d'erreur) ; les rappels de libcurl le lisent et l'écrivent sur le fil de la
// boucle des transferts. Il ne bouge pas en mémoire une fois configuré.
struct Transfer final : TransferLoop::Job {
    Transfer(HttpRequest r, std::chrono::milliseconds limit, EasyHandle handle)
        : request(std::move(r)), stall_limit(limit), easy_handle(std::move(handle)) {}

    // The Transfer keeps ownership; the loop only borrows the handle.
    CURL* easy() const override { return easy_handle.get(); }
    // Normal end and cancellation both go through complete, so the waiting coroutine resumes in
    // either case. Cancellation reads nothing from the handle and builds its own Abandoned error,
    // with the query left out of the address.
    void finish(CURLcode code) override { complete(outcome(code)); }
    void cancel() override {
        complete(fail_with(HttpError(TransportFailure::Abandoned, "requête abandonnée (" +
                                                                      std::string(without_query(request.url)) +
                                                                      ") : client HTTP arrêté")));
    }
    // Consumes the body and headers by moving them into the response, so it can be called once per
    // transfer.
    Outcome outcome(CURLcode code);

    // Owned here because libcurl reads the POST body directly from this object while the transfer
    // runs.
    HttpRequest request;
    std::chrono::milliseconds stall_limit;
    EasyHandle easy_handle;
    HeaderList headers;
    // An empty first byte means libcurl wrote no detailed message; transport_error then uses the
    // generic text for the code.
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::string body;
    // Starts at construction, so resolving and connecting count against the stall limit until
    // on_connected resets it.
    Clock::time_point last_activity = Clock::now();
    // Byte totals from the previous progress call; a change in either one counts as activity.
    curl_off_t last_received = 0;
    curl_off_t last_sent = 0;
    // Tells a stall from a caller's abandon, since both end the transfer with the same libcurl
    // code.
    bool stalled = false;
    // Marks a stop made on purpose: outcome then ignores the write error and returns the response
    // with its status and an empty body.
    bool body_skipped = false;
    bool body_too_large = false;
    // Ensures begin is called at most once, whether the first body bytes or outcome gets there
    // first.
    bool sink_begun = false;
    // Statut de la réponse dont les en-têtes arrivent (redirections comprises).
    long header_status = 0;
    // Hôte d'une redirection refusée par `request.redirect_allowed` : le transfert a été arrêté.
    std::optional<std::string> refused_redirect_host;
    ResponseHeaders response_headers;
    // Reprend la coroutine qui attend, sur son exécuteur.
    std::function<void(Outcome)> complete;
};

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// Returning anything other than the number of bytes received makes libcurl end the transfer with a
// write error. The flags set just before returning 0 let outcome tell why; a sink that refuses
// sets none and ends up as a read failure.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    long status = 0;
    curl_easy_getinfo(transfer.easy(), CURLINFO_RESPONSE_CODE, &status);
    if (!transfer.request.read_body_outside_2xx && !is_2xx(status)) {
        transfer.body_skipped = true;
        return 0;
    }
    const std::size_t length = size * count;
    // Un corps hors 2xx demandé par l'appelant reste en mémoire, comme sans puits.
    if (const auto& sink = transfer.request.body_sink; sink && is_2xx(status)) {
        // The sink is opened at the first body bytes, when the final response's status and headers
        // are already known.
        if (!transfer.sink_begun) {
            transfer.sink_begun = true;
            if (!sink->begin(static_cast<unsigned>(status), transfer.response_headers)) return 0;
        }
        return sink->write(std::string_view(data, length)) ? length : 0;
    }
    // The limit is checked before appending and applies to bodies held in memory, as the sink path
    // has already returned. With a limit of 10 and 8 bytes held, 2 more bytes pass (10 > 10 is
    // false) but 3 more stop the transfer.
    if (transfer.request.max_body_bytes && transfer.body.size() + length > *transfer.request.max_body_bytes) {
        transfer.body_too_large = true;
        return 0;
    }
    transfer.body.append(data, length);
    return length;
}

// Trailing carriage return and line feed go too, because libcurl passes each header line with its
// line ending. A text made only of blanks becomes empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Statut d'une ligne d'état « HTTP/x nnn … », ou 0.
long status_of_line(std::string_view line) {
    const auto space = line.find(' ');
    // The line must hold three characters after the space. In "HTTP/1.1 302 Found" the space is at
    // index 8, so at least 12 characters are needed, and the digits build up as 3, 30, 302.
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    long status = 0;
    for (const char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

// Adresse absolue d'un Location relu depuis l'adresse de la réponse, comme libcurl la suivrait.
std::optional<std::string> resolved_location(const char* current_url, std::string_view location) {
    // The handle is freed on every return path by its deleter.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || current_url == nullptr) return std::nullopt;
    const std::string target(location);
    // Setting a second URL on a handle that already holds one resolves it as a relative reference.
    // From path /a/b, a Location of "c" gives /a/c, while an absolute Location replaces the whole
    // address.
    if (curl_url_set(url.get(), CURLUPART_URL, current_url, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
    // The text is allocated by libcurl: it is copied first, then released with curl_free.
    std::string absolute(text);
    curl_free(text);
    return absolute;
}

// Une redirection que l'appelant juge est vue ici, avant que libcurl ne la suive : un refus
// arrête le transfert sans qu'aucune requête parte vers la nouvelle adresse.
bool redirect_permitted(Transfer& transfer, std::string_view location) {
    // The effective URL is the one that sent this response, so in a chain of redirects each
    // Location is resolved against the latest hop, not the first address.
    const char* current = nullptr;
    curl_easy_getinfo(transfer.easy(), CURLINFO_EFFECTIVE_URL, &current);
    const auto absolute = resolved_location(current, location);
    // An address that cannot be resolved counts as refused, and the caller's check is never asked
    // about it.
    if (absolute && transfer.request.redirect_allowed(*absolute)) return true;
    const auto parts = absolute ? split_url(*absolute) : std::nullopt;
    // Filling this field is what makes outcome report a refusal instead of a generic write error.
    transfer.refused_redirect_host = parts ? std::string(parts->host) : std::string("adresse illisible");
    return false;
}

// Une ligne d'état recommence la liste : seuls restent les en-têtes de la réponse finale.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    // Lines with neither a status prefix nor a colon, such as the blank line closing the headers,
    // are accepted and ignored.
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer.response_headers.clear();
        transfer.header_status = status_of_line(line);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Names are stored in lower case, which header_value relies on for its exact comparison.
        // Repeated headers are kept as separate entries in arrival order.
        std::string name = ascii_lower(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        // Location is judged only for a 3xx status and only when the caller supplied a check; on a
        // 200 or 201 it is an ordinary header. Returning 0 makes libcurl abort the transfer.
        if (name == "location" && transfer.request.redirect_allowed && transfer.header_status >= 300 &&
            transfer.header_status <= 399 && !redirect_permitted(transfer, value)) {
            return 0;
        }
        transfer.response_headers.emplace_back(std::move(name), std::string(value));
    }
    return size * count;
}

// La connexion est établie : l'attente de la donnée suivante commence ici.
int on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Appelé souvent pendant le transfert, environ chaque seconde quand rien ne passe.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    // The caller's abandon flag is polled here, so it takes effect at the next progress call
    // rather than at once. A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
    if (transfer.request.abandon && transfer.request.abandon->load()) return 1;
    const auto now = Clock::now();
    // Only a change in the totals resets the clock. With a limit of 5000 ms, one byte every 4
    // seconds keeps the transfer alive, while silence stops it at the first call made 5000 ms or
    // more after the last change.
    if (received != transfer.last_received || sent != transfer.last_sent) {
        transfer.last_received = received;
        transfer.last_sent = sent;
        transfer.last_activity = now;
    } else if (now - transfer.last_activity >= transfer.stall_limit) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

// Maps a libcurl code to the failure kind callers see. An abort by callback is a timeout if
// on_progress flagged a stall, otherwise an abandon.
TransportFailure classify(CURLcode code, const Transfer& transfer, long status) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return TransportFailure::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportFailure::Timeout;
        case CURLE_ABORTED_BY_CALLBACK:
            return transfer.stalled ? TransportFailure::Timeout : TransportFailure::Abandoned;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
            return TransportFailure::Tls;
        // Une redirection refusée n'est pas une lecture interrompue, même après un statut reçu.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
            return TransportFailure::Other;
        // A nonzero status means a response had started, so the remaining errors count as an
        // interrupted read; with status 0 nothing had come back and the kind is Other.
        default:
            return status != 0 ? TransportFailure::Read : TransportFailure::Other;
    }
}

// Other leaves the switch and gets the generic wording at the end.
std::string_view failure_prefix(TransportFailure kind) {
    switch (kind) {
        case TransportFailure::Connect:
            return "connexion impossible";
        case TransportFailure::Timeout:
            return "délai dépassé";
        case TransportFailure::Tls:
            return "échec TLS";
        case TransportFailure::Read:
            return "lecture de la réponse interrompue";
        case TransportFailure::Abandoned:
            return "requête abandonnée";
        case TransportFailure::Other:
            break;
    }
    return "échec de la requête";
}

// Le message de libcurl ne cite que l'hôte ; par prudence une requête citée est retirée.
std::string scrub_query(std::string detail, std::string_view url) {
    const auto query_start = url.find_first_of("?#");
    if (query_start == std::string_view::npos) return detail;
    const std::string_view query = url.substr(query_start);
    // The searched text holds at least the "?" or "#", so each pass shortens the message and the
    // loop ends.
    for (auto at = detail.find(query); at != std::string::npos; at = detail.find(query)) {
        detail.replace(at, query.size(), "");
    }
    return detail;
}

// The address is shown without its query, and the detail is scrubbed as well because it may come
// from libcurl. A stall gets its own text, since libcurl would only mention an abort by callback.
HttpError transport_error(CURLcode code, const Transfer& transfer, long status) {
    const TransportFailure kind = classify(code, transfer, status);
    std::string detail;
    if (transfer.stalled) {
        detail = "aucune donnée reçue pendant " + std::to_string(transfer.stall_limit.count()) + " ms";
    } else {
        detail = transfer.error_buffer[0] != '\0' ? transfer.error_buffer : curl_easy_strerror(code);
    }
    const std::string_view url = transfer.request.url;
    return {kind, std::string(failure_prefix(kind)) + " (" + std::string(without_query(url)) +
                      ") : " + scrub_query(std::move(detail), url)};
}

// Une redirection ne passe jamais d'une adresse HTTPS au HTTP en clair.
const char* redirect_protocols(std::string_view url) { return url.starts_with("https:") ? "https" : "http,https"; }

// Une poignée configurée pour la requête, prête pour la boucle des transferts.
Result<std::unique_ptr<Transfer>, HttpError> prepare_transfer(HttpRequest request, const HttpClientSettings& settings,
                                                              CURLSH* share) {
    EasyHandle easy(curl_easy_init());
    if (!easy)
        return fail_with(HttpError(TransportFailure::Other, "échec de la requête : poignée libcurl indisponible"));
    // The request's own stall limit wins over the client's. It must be read before the request is
    // moved into the Transfer on the next statement.
    const std::chrono::milliseconds stall = request.stall_timeout.value_or(settings.read_stall_timeout);
    auto transfer = std::make_unique<Transfer>(std::move(request), stall, std::move(easy));
    // From here on the request is read in its final place, so the pointers given to libcurl stay
    // valid when the unique_ptr changes hands.
    const HttpRequest& r = transfer->request;
    CURL* e = transfer->easy();

    for (const auto& [name, value] : r.headers) {
        const std::string line = name + ": " + value;
        // libcurl copies the line, so the local string may go. On failure it returns null and
        // leaves the existing list untouched, still owned by the transfer and freed on return.
        curl_slist* grown = curl_slist_append(transfer->headers.get(), line.c_str());
        if (grown == nullptr) return fail_with(HttpError(TransportFailure::Other, "échec de la requête : en-têtes"));
        // La tête de liste ne change qu'au premier ajout.
        if (!transfer->headers) transfer->headers.reset(grown);
    }
    // libcurl copie les textes d'options ; le corps envoyé, les en-têtes et le tampon d'erreur
    // sont lus dans le transfert.
    const std::string& user_agent = r.user_agent ? *r.user_agent : settings.user_agent;

    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Keeps libcurl from using signals, which would not suit a program running transfers on
    // another thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, transfer->error_buffer);
    // Limits the first address to HTTP and HTTPS; redirects have their own, possibly stricter,
    // list below.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols(r.url));
    curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, transfer->headers.get());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    // Without a total timeout there is no cap on the whole duration: a long download may run as
    // long as data keeps moving.
    if (r.total_timeout) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.total_timeout->count()));
    }
    if (settings.ca_bundle) curl_easy_setopt(e, CURLOPT_CAINFO, settings.ca_bundle->c_str());
    if (r.method == HttpRequest::Method::Post) {
        // The explicit size lets the body contain zero bytes, as libcurl would otherwise measure
        // it with strlen. POSTFIELDS does not copy the data and also switches the request to POST.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    }
    // The callbacks get this raw pointer; it stays correct because moving the unique_ptr does not
    // move the Transfer.
    Transfer* self = transfer.get();
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, self);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, self);
    // Un gros corps en flux : moins de passages par le puits.
    if (r.body_sink) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, SINK_BUFFER_BYTES);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, self);
    // libcurl skips the progress callback by default; without this line neither the stall limit
    // nor the abandon flag would work.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, self);
    return transfer;
}

// The order of the checks matters: an oversized body, a refused redirect and a skipped body all
// reach here with a libcurl error code, so their flags are read before that code is taken as a
// transport failure.
Outcome Transfer::outcome(CURLcode code) {
    CURL* e = easy();
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (body_too_large) {
        HttpError error(TransportFailure::Read, "réponse trop volumineuse (" + std::string(without_query(request.url)) +
                                                    ") : plus de " + std::to_string(*request.max_body_bytes) +
                                                    " octets");
        error.body_too_large = true;
        return fail_with(std::move(error));
    }
    if (refused_redirect_host) {
        return fail_with(HttpError(TransportFailure::Other, request.redirect_refusal + " : " + *refused_redirect_host));
    }
    if (code != CURLE_OK && !body_skipped) return fail_with(transport_error(code, *this, status));
    // Corps 2xx vide : le puits est ouvert quand même.
    if (request.body_sink && !sink_begun && is_2xx(status)) {
        sink_begun = true;
        request.body_sink->begin(static_cast<unsigned>(status), response_headers);
    }

    // This pointer belongs to the easy handle, hence the copy into the response. It stays null
    // when the server sent no content type.
    const char* content_type = nullptr;
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &content_type);
    HttpResponse response;
    response.status = static_cast<unsigned>(status);
    response.content_type = content_type != nullptr ? content_type : "";
    // Empty when the body went to a sink or was skipped.
    response.body = std::move(body);
    response.headers = std::move(response_headers);
    return response;
}

}  // namespace

// The name must be given in lower case, as on_header stores it. When a header is repeated the
// first value is returned; an absent one gives nullopt, unlike a present but empty one.
std::optional<std::string> header_value(const ResponseHeaders& headers, std::string_view lower_name) {
    for (const auto& [name, value] : headers) {
        if (name == lower_name) return value;
    }
    return std::nullopt;
}

HttpClient::HttpClient(HttpClientSettings settings, ShareHandle share)
    : settings_(std::move(settings)), share_(std::move(share)) {}

// libcurl calls this before touching a shared cache. Each kind of data has its own lock, picked by
// its enum value, so DNS lookups do not wait for TLS sessions. The requested access mode is
// ignored: readers also take the lock.
void HttpClient::lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<HttpClient*>(self)->share_locks_[static_cast<std::size_t>(data)].lock();
}

// Must pick the same lock as lock_shared, so both index by the data kind alone.
void HttpClient::unlock_shared(CURL*, curl_lock_data data, void* self) {
    static_cast<HttpClient*>(self)->share_locks_[static_cast<std::size_t>(data)].unlock();
}

// Returns a fully working client or a failure, never one without its loop.
Result<std::unique_ptr<HttpClient>> HttpClient::build(HttpClientSettings settings) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("initialisation de libcurl impossible");
    ShareHandle share(curl_share_init());
    if (!share) return fail("partage libcurl impossible");
    std::unique_ptr<HttpClient> client(new HttpClient(std::move(settings), std::move(share)));
    CURLSH* handle = client->share_.get();
    // The client's address is handed to libcurl as the lock callbacks' user data, so the object is
    // created on the heap first and must not move. The chain stops at the first option refused.
    const bool shared = curl_share_setopt(handle, CURLSHOPT_USERDATA, client.get()) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &HttpClient::lock_shared) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &HttpClient::unlock_shared) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
    if (!shared) return fail("partage libcurl impossible");
    // Started last, so a failure in the share setup leaves no loop to stop.
    auto loop = TransferLoop::start();
    if (!loop) return std::move(loop).failure();
    client->loop_ = std::move(loop).value();
    return client;
}

// A request that cannot be prepared returns its error at once, without reaching the loop.
runtime::Task<Result<HttpResponse, HttpError>> HttpClient::send(HttpRequest request) const {
    auto prepared = prepare_transfer(std::move(request), settings_, share_.get());
    if (!prepared) co_return std::move(prepared).failure();
    TransferLoop& loop = *loop_;
    // GCC 12 copie mal un lambda temporaire à captures dans une expression co_await : il est
    // nommé d'abord.
    auto initiate = [&loop](auto handler, std::unique_ptr<Transfer> transfer) {
        // The completion handler is move-only whereas std::function needs a copyable callable, so
        // the handler is held through a shared_ptr.
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        transfer->complete = [waiting](Outcome outcome) {
            auto executor = runtime::asio::get_associated_executor(*waiting);
            // complete may run on the loop's thread; posting resumes the coroutine on its own
            // executor and leaves the loop free for other transfers. The handler is moved out when
            // called, so complete must fire only once.
            runtime::asio::post(executor, [waiting, outcome = std::move(outcome)]() mutable {
                std::move(*waiting)(std::move(outcome));
            });
        };
        // Submitted only after complete is set, because the loop may finish or cancel the transfer
        // right away.
        loop.submit(std::move(transfer));
    };
    co_return co_await runtime::asio::async_initiate<const runtime::asio::use_awaitable_t<>&, void(Outcome)>(
        std::move(initiate), runtime::asio::use_awaitable, std::move(prepared).value());
}

// Usable on a const client, since shared clients are handed out as const.
void HttpClient::stop_transfers() const { loop_->stop(); }

HttpClientSettings general_client_settings() {
    HttpClientSettings settings;
    // A variable that is set but empty counts as unset, which leaves the default certificate
    // settings in place.
    if (const char* bundle = std::getenv(CA_BUNDLE_ENV); bundle != nullptr && *bundle != '\0') {
        settings.ca_bundle = bundle;
    }
    return settings;
}

// A failed build goes to panic instead of being reported to the caller.
std::unique_ptr<HttpClient> build_http_client() {
    auto built = HttpClient::build(general_client_settings());
    if (!built) panic("impossible de créer le client HTTP");
    return std::move(built).value();
}

namespace {

// Holds bare pointers to clients released by keep_until_exit; the mutex covers both registration
// and the walk at exit.
struct ProcessClients {
    std::mutex mutex;
    std::vector<const HttpClient*> kept;
};

// Allocated once and never deleted, so the exit handler can still use the list whatever the order
// in which statics are destroyed.
ProcessClients& process_clients() {
    static auto* clients = new ProcessClients();
    return *clients;
}

// Stops the transfers without deleting the clients, so references obtained from http_client do not
// dangle during exit.
void stop_process_clients() {
    auto& clients = process_clients();
    std::lock_guard guard(clients.mutex);
    for (const HttpClient* client : clients.kept) client->stop_transfers();
}

}  // namespace

// Takes the client out of its unique_ptr for the rest of the process. The returned pointer and its
// copies do not own it.
std::shared_ptr<const HttpClient> keep_until_exit(std::unique_ptr<HttpClient> client) {
    // Enregistré après le nettoyage d'OpenSSL (posé au plus tard par l'initialisation de libcurl,
    // dans HttpClient::build) : appelé avant lui.
    static std::once_flag registered;
    // However many clients are kept, a single exit handler is registered and it walks the whole
    // list.
    std::call_once(registered, [] { std::atexit(stop_process_clients); });
    const HttpClient* kept = client.release();
    auto& clients = process_clients();
    std::lock_guard guard(clients.mutex);
    clients.kept.push_back(kept);
    // The empty deleter keeps the client alive after the last shared_ptr is gone, as the exit
    // handler still needs it.
    return std::shared_ptr<const HttpClient>(kept, [](const HttpClient*) {});
}

// The client is built on the first call; static initialization makes concurrent first callers wait
// for that one build. The environment is therefore read once, and later changes to it have no
// effect on this client.
const HttpClient& http_client() {
    static const std::shared_ptr<const HttpClient> client = keep_until_exit(build_http_client());
    return *client;
}

}  // namespace ventrel_lib::http

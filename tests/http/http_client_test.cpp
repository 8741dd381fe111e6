/*
 * Runs the HTTP client against local peers that redirect, stall, trickle, refuse or present a
 * foreign certificate, and checks the outcome and how soon it comes. Requests go through send_now,
 * which starts the client's coroutine on the runtime and blocks on a promise until it has
 * answered. An HTTP status such as 404 counts as a successful outcome; failures are transport
 * failures, told apart by kind. Tests that need short delays or stop the client build their own,
 * the others share the general one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.hpp"
#include "peers/test_certificate_authority.hpp"
#include "peers/upstream_peer.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace ventrel_lib;
using namespace ventrel_test;
using http::HttpClient;
using http::HttpRequest;
using http::TransportFailure;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using Outcome = Result<http::HttpResponse, http::HttpError>;

// Coroutine libre, pas un lambda : GCC 12 donne à la trame d'un lambda coroutine à captures une
// taille trop courte pour la copie de la requête passée en argument (lecture hors de la trame).
runtime::Task<void> send_into(const HttpClient& client, HttpRequest request,
                              std::shared_ptr<std::promise<Outcome>> done) {
    // The request is a by-value parameter, so the coroutine frame owns it across the suspension.
    // The client is held by reference and must outlive the transfer.
    auto outcome = co_await client.send(std::move(request));
    // The promise may be null, for a caller that does not wait for the outcome.
    if (done) done->set_value(std::move(outcome));
}

// La requête par la coroutine du client, comme les relais ; bornée à une minute.
Outcome send_now(const HttpClient& client, HttpRequest request) {
    // Shared with the coroutine, because after the one-minute limit this function returns while
    // the transfer may still be running and may set the promise later.
    auto done = std::make_shared<std::promise<Outcome>>();
    // This lambda is no coroutine: it copies the request into send_into and returns the task.
    runtime::spawn([done, &client, request] { return send_into(client, request, done); });
    auto future = done->get_future();
    // Turns a client that never answers into a failed outcome, so the test reports it instead of
    // hanging.
    if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        return fail_with(http::HttpError("pas de réponse en une minute"));
    }
    return future.get();
}

HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

TestCertificate localhost_certificate(const TestCertificateAuthority& authority) {
    // Covers both the name and the loopback address, so the certificate is valid whichever of the
    // two the URL uses.
    return authority.issue("localhost", {"DNS:localhost", "IP:127.0.0.1"});
}

// Client aux délais courts : le mécanisme est le même qu'avec 10 s et 30 s.
std::unique_ptr<HttpClient> quick_client() {
    // Starts from the general settings, so everything but the two delays stays as in the general
    // client.
    http::HttpClientSettings settings = http::general_client_settings();
    settings.connect_timeout = milliseconds(1000);
    settings.read_stall_timeout = milliseconds(1000);
    auto client = HttpClient::build(settings);
    EXPECT_TRUE(client.ok());
    return std::move(client).value();
}

// The peer's certificate comes from the test authority, so success over TLS shows that this
// authority is accepted. The redirect target is a relative path, which the client has to resolve
// against the same peer; two recorded requests prove that it followed.
TEST(HttpClient, GeneralClientTrustsTheConfiguredAuthoritySendsItsAgentAndFollowsRedirects) {
    UpstreamPeer peer(
        [](const PeerRequest& request) {
            if (request.target == "/depart") return PeerReply(302, "", {{"Location", "/arrivee"}});
            return PeerReply(200, "arrivé", {{"Content-Type", "text/plain"}});
        },
        localhost_certificate(test_authority()));
    const Outcome outcome = send_now(http::http_client(), get(peer.base_url() + "/depart"));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description;
    EXPECT_EQ(outcome->status, 200u);
    EXPECT_EQ(outcome->body, "arrivé");
    EXPECT_EQ(outcome->content_type, "text/plain");
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("user-agent"), "Mozilla/5.0 (compatible; Ventrel/1.0)");
    EXPECT_EQ(requests[1].target, "/arrivee");
}

// Every URL in the table carries "cle=secret", and no error description may repeat it. Each case
// also has a time limit, since a correct kind reported too late would mean that the wrong delay
// ended the request.
TEST(HttpClient, TransportFailuresAreToldApartAndNeverQuoteTheQuery) {
    const auto client = quick_client();
    // Answers after 3000 ms, well past the 1000 ms of silence the client allows.
    UpstreamPeer silent(always(PeerReply(200, "tard").after(milliseconds(3000))));
    UpstreamPeer stalling(always(PeerReply(200, "moitié puis rien").in_pieces(2, milliseconds(3000))));
    // A second authority the client has not been told about: its certificate names the right host,
    // so the issuer is what makes it fail.
    TestCertificateAuthority stranger("Autorité inconnue");
    UpstreamPeer untrusted(always(PeerReply(200, "secret")), localhost_certificate(stranger));
    // Reached over TLS but pointing to a plain HTTP address, a redirect the client must refuse to
    // follow.
    UpstreamPeer downgrading(always(PeerReply(302, "", {{"Location", silent.base_url() + "/clair"}})),
                             localhost_certificate(test_authority()));

    // Une écoute dont la file d'attente est pleine : la connexion n'aboutit jamais.
    runtime::asio::io_context io;
    runtime::asio::ip::tcp::acceptor full(io, {runtime::asio::ip::make_address("127.0.0.1"), 0});
    full.listen(0);
    runtime::asio::ip::tcp::socket filler(io);
    // Takes the one place in the queue, and nothing ever calls accept. The acceptor and this
    // socket must live until the loop is over, or the port would start to refuse connections
    // instead of leaving them pending.
    filler.connect(full.local_endpoint());
    const std::string full_url = "http://127.0.0.1:" + std::to_string(full.local_endpoint().port());

    struct Case {
        const char* label;
        HttpRequest request;
        TransportFailure kind;
        std::string prefix;
        // Cases against the slow peers allow 2900 ms, just under the 3000 ms those peers wait.
        // Finishing in time therefore shows that the client gave up by itself and not because the
        // peer moved on.
        milliseconds at_most;
    };
    HttpRequest whole_limit = get(silent.base_url() + "/lent?cle=secret");
    // Shorter than the 1000 ms of allowed silence, so the limit on the whole request is the first
    // to expire.
    whole_limit.total_timeout = milliseconds(300);
    std::vector<Case> cases;
    // Nothing is expected to listen on port 1, so the connection is refused rather than left
    // waiting. The prefix shows the form wanted in messages: the URL cut before its query.
    cases.push_back({"port fermé", get("http://127.0.0.1:1/tuile?cle=secret"), TransportFailure::Connect,
                     "connexion impossible (http://127.0.0.1:1/tuile) : ", milliseconds(2000)});
    cases.push_back({"connexion qui n'aboutit pas", get(full_url + "/tuile?cle=secret"), TransportFailure::Timeout,
                     "délai dépassé (" + full_url + "/tuile) : ", milliseconds(2900)});
    cases.push_back(
        {"silence avant la réponse", get(silent.base_url() + "/tuile?cle=secret"), TransportFailure::Timeout,
         "délai dépassé (" + silent.base_url() + "/tuile) : aucune donnée reçue pendant 1000 ms", milliseconds(2900)});
    cases.push_back({"silence au milieu du corps", get(stalling.base_url() + "/tuile?cle=secret"),
                     TransportFailure::Timeout, "délai dépassé (", milliseconds(2900)});
    cases.push_back({"limite de la requête entière", whole_limit, TransportFailure::Timeout, "délai dépassé (",
                     milliseconds(2000)});
    cases.push_back({"certificat d'une autre autorité", get(untrusted.base_url() + "/tuile?cle=secret"),
                     TransportFailure::Tls, "échec TLS (" + untrusted.base_url() + "/tuile) : ", milliseconds(2000)});
    cases.push_back({"HTTPS redirigé vers HTTP", get(downgrading.base_url() + "/tuile?cle=secret"),
                     TransportFailure::Other, "échec de la requête (", milliseconds(2000)});

    for (auto& c : cases) {
        const auto started = Clock::now();
        const Outcome outcome = send_now(*client, c.request);
        const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
        // ASSERT rather than EXPECT, because error() is read just below and needs a failed
        // outcome.
        ASSERT_FALSE(outcome.ok()) << c.label;
        EXPECT_EQ(outcome.error().kind, c.kind) << c.label << " : " << outcome.error().description;
        EXPECT_TRUE(outcome.error().description.starts_with(c.prefix))
            << c.label << " : " << outcome.error().description;
        // The untrusted peer's body is also "secret", so for that case the check covers the
        // content as well as the query.
        EXPECT_EQ(outcome.error().description.find("secret"), std::string::npos) << c.label;
        EXPECT_LE(elapsed, c.at_most) << c.label;
    }
    // Two cases address this peer directly, the silent answer and the limit on the whole request.
    EXPECT_TRUE(silent.requests().size() >= 2);
}

// Five pieces 600 ms apart take at least 2400 ms, more than twice the allowed silence, yet no
// single gap reaches 1000 ms. The delay must therefore restart with the data received and not
// bound the whole transfer.
TEST(HttpClient, SteadyTrickleIsNeverCutOff) {
    const auto client = quick_client();
    const std::string body(4000, 'x');
    UpstreamPeer trickle(always(PeerReply(200, body).in_pieces(5, milliseconds(600))));
    const Outcome outcome = send_now(*client, get(trickle.base_url() + "/archive"));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description;
    EXPECT_EQ(outcome->body, body);
}

TEST(HttpClient, AbandonedRequestClosesItsConnection) {
    UpstreamPeer silent(always(PeerReply(200, "trop tard").after(milliseconds(5000))));
    HttpRequest request = get(silent.base_url() + "/attente");
    // Copies of the request share this flag through the pointer, so raising it here reaches the
    // copy held by the coroutine.
    request.abandon = std::make_shared<std::atomic<bool>>(false);
    std::thread abandoner([flag = request.abandon] {
        std::this_thread::sleep_for(milliseconds(300));
        flag->store(true);
    });
    const Outcome outcome = send_now(http::http_client(), request);
    // Joined before the assertions, since leaving the test with a joinable thread would terminate
    // the process.
    abandoner.join();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, TransportFailure::Abandoned);
    // Checked from the peer's side: the client must really close the connection, not just stop
    // waiting for the answer due at 5000 ms.
    EXPECT_TRUE(silent.wait_for_abandoned(1, milliseconds(3000)));
}

// A 404 is a valid outcome with its status, and its body is left empty unless the request asks for
// it. The same request is sent twice with just that option changed.
TEST(HttpClient, BodyOutside2xxIsReadOnlyOnRequest) {
    UpstreamPeer missing(always(PeerReply(404, "page d'erreur")));
    HttpRequest request = get(missing.base_url() + "/rien");
    const Outcome skipped = send_now(http::http_client(), request);
    ASSERT_TRUE(skipped.ok()) << skipped.error().description;
    EXPECT_EQ(skipped->status, 404u);
    EXPECT_EQ(skipped->body, "");

    request.read_body_outside_2xx = true;
    const Outcome read = send_now(http::http_client(), request);
    ASSERT_TRUE(read.ok()) << read.error().description;
    EXPECT_EQ(read->body, "page d'erreur");
}

// Après l'arrêt (la sortie du processus), une requête finit tout de suite sans rien envoyer.
// Puits qui note ce qu'il reçoit ; refuse après `refuse_after` octets.
struct NotingSink final : http::BodySink {
    bool begin(unsigned status, const http::ResponseHeaders& headers) override {
        ++begun;
        seen_status = status;
        // An absent header is noted as an empty string.
        content_range = http::header_value(headers, "content-range").value_or("");
        return true;
    }
    bool write(std::string_view bytes) override {
        received.append(bytes);
        ++chunks;
        // The bytes are stored before the decision, so a refused piece still counts in received
        // and chunks. With refuse_after at 1, any piece of two bytes or more is refused.
        return received.size() <= refuse_after;
    }
    int begun = 0;
    unsigned seen_status = 0;
    std::string content_range;
    std::string received;
    std::size_t chunks = 0;
    // The largest possible size, so by default nothing is refused.
    std::size_t refuse_after = SIZE_MAX;
};

// The rows pin down when begin is called. After a redirect it is called once, with the status and
// headers of the final 206; for an empty 200 it is called although no byte follows; for a 404 it
// is not called, and the outcome is still a success.
TEST(HttpClient, BodySinkReceivesOnly2xxBodiesInPiecesWithTheFinalHeaders) {
    UpstreamPeer peer([](const PeerRequest& request) {
        if (request.target == "/vide") return PeerReply(200, "");
        if (request.target == "/absent") return PeerReply(404, "absent");
        if (request.target == "/detour") return PeerReply(302, "", {{"Location", "/morceaux"}});
        return PeerReply(206, std::string(300'000, 'x'), {{"Content-Range", "bytes 0-299999/300000"}})
            .in_pieces(3, milliseconds(20));
    });
    struct Case {
        const char* path;
        int begun;
        unsigned status;
        std::size_t bytes;
        std::string range;
    };
    for (const Case& c : std::vector<Case>{{"/detour", 1, 206, 300'000, "bytes 0-299999/300000"},
                                           {"/vide", 1, 200, 0, ""},
                                           {"/absent", 0, 0, 0, ""}}) {
        auto sink = std::make_shared<NotingSink>();
        HttpRequest request = get(peer.base_url() + c.path);
        request.body_sink = sink;
        const Outcome outcome = send_now(http::http_client(), request);
        ASSERT_TRUE(outcome.ok()) << c.path << ": " << outcome.error().description;
        // What goes to the sink is not also kept in the response.
        EXPECT_TRUE(outcome->body.empty()) << c.path;
        EXPECT_EQ(sink->begun, c.begun) << c.path;
        EXPECT_EQ(sink->seen_status, c.status) << c.path;
        EXPECT_EQ(sink->received.size(), c.bytes) << c.path;
        EXPECT_EQ(sink->content_range, c.range) << c.path;
    }

    // Un refus du puits arrête le transfert.
    auto refusing = std::make_shared<NotingSink>();
    refusing->refuse_after = 1;
    HttpRequest request = get(peer.base_url() + "/morceaux");
    request.body_sink = refusing;
    EXPECT_FALSE(send_now(http::http_client(), request).ok());
    // The body comes in three pieces, so a count of one shows that no write follows a refusal.
    EXPECT_EQ(refusing->chunks, 1u);
}

// The bound is inclusive: a body of 1000 bytes fails with a limit of 999 and passes with 1000. The
// refusal has kind Read, and body_too_large sets it apart from other read failures.
TEST(HttpClient, BodyKeptInMemoryIsBoundedWhenAsked) {
    UpstreamPeer peer(always(PeerReply(200, std::string(1000, 'm'))));
    HttpRequest request = get(peer.base_url() + "/manifeste?cle=secret");
    request.max_body_bytes = 999;
    const Outcome refused = send_now(http::http_client(), request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, TransportFailure::Read);
    EXPECT_EQ(refused.error().description,
              "réponse trop volumineuse (" + peer.base_url() + "/manifeste) : plus de 999 octets");
    EXPECT_TRUE(refused.error().body_too_large);
    request.max_body_bytes = 1000;
    const Outcome kept = send_now(http::http_client(), request);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->body.size(), 1000u);
}

TEST(HttpClient, StoppedClientAbandonsNewRequestsAtOnce) {
    const auto client = quick_client();
    // Stopped before the request is made, and on a client of its own, so the general client used
    // by other tests keeps working.
    client->stop_transfers();
    UpstreamPeer peer(always(PeerReply(200, "jamais lu")));
    const Outcome outcome = send_now(*client, get(peer.base_url() + "/tuile?cle=secret"));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, TransportFailure::Abandoned);
    EXPECT_EQ(outcome.error().description,
              "requête abandonnée (" + peer.base_url() + "/tuile) : client HTTP arrêté");
    // The abandoned request must not have reached the peer at all.
    EXPECT_TRUE(peer.requests().empty());
}

// La fin du processus pendant des transferts TLS en cours du client général : ils sont annulés
// avant le nettoyage d'OpenSSL et la sortie se fait sans faute.
TEST(HttpClientDeathTest, ProcessEndsCleanlyWithTransfersInFlight) {
    // The threadsafe style runs the test binary again for the child instead of just forking, which
    // matters because a fork would not carry over the threads already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            UpstreamPeer stalled(always(PeerReply(200, "jamais").after(std::chrono::minutes(1))),
                                 localhost_certificate(test_authority()));
            for (int i = 0; i < 5; ++i) {
                // No promise is passed, as nobody waits for these transfers; they are meant to be
                // pending when the process ends.
                runtime::spawn([request = get(stalled.base_url() + "/archive")] {
                    return send_into(http::http_client(), request, nullptr);
                });
            }
            if (!stalled.wait_for_requests(5, milliseconds(10'000))) std::exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// « /pdf-staging » par le vrai serveur local et la table des routes de l'application.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "loopback/loopback_constants.hpp"
#include "pdf_staging/staging_store.hpp"
#include "support/loopback_client.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace ventrel_test;
using ventrel_lib::take_staged_pdf;
using ventrel_lib::loopback::PDF_STAGING_BODY_LIMIT_BYTES;
using ventrel_lib::pdf_staging::PdfStagingStore;

struct StagingServer {
    std::shared_ptr<PdfStagingStore> store = std::make_shared<PdfStagingStore>();
    LoopbackServer server{test_router(unreachable_upstreams(), {}, {}, store)};

    // Le prochain numéro donné : un essai le lit en mettant un PDF de plus.
    std::uint64_t next_id() { return ventrel_lib::pdf_staging::stage(*store, "%PDF-sonde"); }
};

TestHeaders page_headers() {
    return {{"Host", "127.0.0.1:14300"}, {"Origin", "ventrel-app://localhost"}, {"Content-Type", "application/pdf"}};
}

TEST(PdfStagingRoute, StagesOnlyBodiesThatArePdf) {
    StagingServer f;
    struct Case {
        const char* label;
        std::string body;
        unsigned status;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"vide", "", 400, "PDF attendu"},
        {"quatre octets", "%PDF", 400, "PDF attendu"},
        {"sans tiret", "%PDF1.7 corps", 400, "PDF attendu"},
        {"minuscules", "%pdf-1.7", 400, "PDF attendu"},
        {"ailleurs que devant", " %PDF-1.7", 400, "PDF attendu"},
        {"en-tête seul", "%PDF-", 200, "{\"id\":1}"},
        {"document", std::string("%PDF-1.7\n\0\xFF binaire", 18), 200, "{\"id\":2}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TestReply reply = send_request(f.server.port(), {"POST", "/pdf-staging", page_headers(), c.body});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.answer);
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    }
    EXPECT_EQ(*take_staged_pdf(*f.store, 1), "%PDF-");
    EXPECT_EQ(*take_staged_pdf(*f.store, 2), cases.back().body);
    // Les corps refusés n'ont rien mis en attente.
    EXPECT_EQ(f.next_id(), 3u);
}

TEST(PdfStagingRoute, PreflightAndPostOfThePageOriginPassTheGuard) {
    StagingServer f;
    const TestHeaders asking = {{"Host", "127.0.0.1:14300"},
                                {"Origin", "ventrel-app://localhost"},
                                {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "content-type"}};
    const TestReply preflight = send_request(f.server.port(), {"OPTIONS", "/pdf-staging", asking});
    EXPECT_EQ(preflight.status, 204u);
    EXPECT_EQ(preflight.body, "");
    const TestHeaders expected = {{"access-control-allow-origin", "*"},
                                  {"access-control-allow-methods", "POST, OPTIONS"},
                                  {"access-control-allow-headers", "Content-Type"},
                                  {"access-control-max-age", "86400"}};
    EXPECT_EQ(preflight.headers, expected);

    const TestReply posted = send_request(f.server.port(), {"POST", "/pdf-staging", page_headers(), "%PDF-1.4 page"});
    EXPECT_EQ(posted.status, 200u) << posted.body;
    EXPECT_EQ(posted.header("content-type"), "application/json");

    // Une autre origine, ou un hôte étranger, n'atteint pas la file.
    const std::vector<TestHeaders> refused = {
        {{"Host", "127.0.0.1:14300"}, {"Origin", "https://example.org"}},
        {{"Host", "example.org"}, {"Origin", "ventrel-app://localhost"}},
    };
    for (const auto& headers : refused) {
        EXPECT_EQ(send_request(f.server.port(), {"POST", "/pdf-staging", headers, "%PDF-1.4 autre"}).status, 403u);
        EXPECT_EQ(send_request(f.server.port(), {"OPTIONS", "/pdf-staging", headers}).status, 403u);
    }
    EXPECT_EQ(f.next_id(), 2u);
}

// Connexion brute au serveur : envoi sans lire, puis lecture de ce qui est arrivé.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~RawConnection() { ::close(fd_); }
    int fd() const { return fd_; }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Faux dès qu'un envoi échoue (connexion coupée par le serveur).
    bool send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    bool answered(int wait_ms) const {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, wait_ms) > 0;
    }
    // Ce qui arrive jusqu'à la fermeture par le serveur (ou 10 s de silence).
    std::string read_reply() {
        std::string reply;
        char buffer[4096];
        while (answered(10'000)) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(got));
        }
        return reply;
    }

private:
    int fd_;
};

const std::string MEBIBYTE_CHUNK = "100000\r\n%PDF-" + std::string((1u << 20) - 5, 'x') + "\r\n";

// Le corps est borné pendant sa lecture : un Content-Length trop grand est refusé avant tout
// octet du corps, un corps découpé dès qu'il dépasse la limite, sans que le serveur n'en lise le reste.
TEST(PdfStagingRoute, OversizedBodiesAreRefusedWhileTheyArrive) {
    StagingServer f;
    const TestReply declared = send_request(
        f.server.port(),
        {"POST", "/pdf-staging", {{"Host", "127.0.0.1:14300"}, {"Content-Length", std::to_string(PDF_STAGING_BODY_LIMIT_BYTES + 1)}}});
    EXPECT_EQ(declared.status, 413u);
    EXPECT_EQ(declared.header("access-control-allow-origin"), "*");

    const TestReply huge_chunk = send_request(
        f.server.port(),
        {"POST", "/pdf-staging", {{"Host", "127.0.0.1:14300"}, {"Transfer-Encoding", "chunked"}}, "10000001\r\n%PDF-"});
    EXPECT_EQ(huge_chunk.status, 413u);

    // Découpé en morceaux de 1 Mio : la réponse arrive dès la limite passée, le client s'arrête.
    RawConnection chunked(f.server.port());
    chunked.send_all("POST /pdf-staging HTTP/1.1\r\nHost: 127.0.0.1:14300\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::uint64_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sent < 2 * PDF_STAGING_BODY_LIMIT_BYTES && std::chrono::steady_clock::now() < deadline &&
           !chunked.answered(0) && chunked.send_all(MEBIBYTE_CHUNK)) {
        sent += 1u << 20;
    }
    const std::string reply = chunked.read_reply();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413 ")) << reply.substr(0, 200);
    EXPECT_GE(sent, PDF_STAGING_BODY_LIMIT_BYTES - (64u << 20));
    // La limite et quelques tampons du système, pas le double.
    EXPECT_LT(sent, PDF_STAGING_BODY_LIMIT_BYTES + (64u << 20));
    EXPECT_EQ(f.next_id(), 1u);
}

// Un client qui envoie son corps avant de lire la réponse (le moteur de la page) : le serveur
// a refusé dès l'en-tête, mais lit et jette la suite au lieu de couper la connexion sous lui ;
// le client finit d'écrire et lit le 413.
TEST(PdfStagingRoute, AClientStillWritingAfterTheRefusalReadsThe413) {
    StagingServer f;
    RawConnection client(f.server.port());
    ASSERT_TRUE(client.send_all("POST /pdf-staging HTTP/1.1\r\nHost: 127.0.0.1:14300\r\nContent-Length: " +
                                std::to_string(PDF_STAGING_BODY_LIMIT_BYTES + 1) + "\r\n\r\n"));
    const std::string piece(1u << 20, 'x');
    bool all_sent = true;
    for (int n = 0; n < 48 && all_sent; ++n) all_sent = client.send_all(piece);
    EXPECT_TRUE(all_sent);
    const std::string reply = client.read_reply();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413 ")) << reply.substr(0, 200);
    EXPECT_NE(reply.find("requête trop volumineuse"), std::string::npos);
}

// Un client qui attend l'accord avant d'envoyer (Expect: 100-continue) le reçoit aussitôt ; au-delà
// de la limite, il reçoit le 413 sans accord, et n'envoie rien.
TEST(PdfStagingRoute, AClientWaitingForContinueGetsItOrTheRefusal) {
    StagingServer f;
    RawConnection accepted(f.server.port());
    ASSERT_TRUE(accepted.send_all("POST /pdf-staging HTTP/1.1\r\nHost: 127.0.0.1:14300\r\nExpect: 100-continue\r\n"
                                  "Content-Length: 9\r\n\r\n"));
    ASSERT_TRUE(accepted.answered(5'000));
    char interim[64] = {};
    const ssize_t got = ::recv(accepted.fd(), interim, sizeof interim - 1, 0);
    EXPECT_EQ(std::string(interim, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(accepted.send_all("%PDF-1.7\n"));
    ASSERT_TRUE(accepted.answered(5'000));
    char reply[512] = {};
    const ssize_t read = ::recv(accepted.fd(), reply, sizeof reply - 1, 0);
    EXPECT_TRUE(std::string(reply, static_cast<std::size_t>(std::max<ssize_t>(read, 0))).starts_with("HTTP/1.1 200 "));
    EXPECT_EQ(*take_staged_pdf(*f.store, 1), "%PDF-1.7\n");

    RawConnection refused(f.server.port());
    ASSERT_TRUE(refused.send_all("POST /pdf-staging HTTP/1.1\r\nHost: 127.0.0.1:14300\r\nExpect: 100-continue\r\n"
                                 "Content-Length: " + std::to_string(PDF_STAGING_BODY_LIMIT_BYTES + 1) + "\r\n\r\n"));
    EXPECT_TRUE(refused.read_reply().starts_with("HTTP/1.1 413 "));
}

}  // namespace

// Adresses du serveur de comptes, cadre des appels de fonctions, table des codes d'erreur et
// lecture des clés, contre des pairs de la boucle locale qui répondent ce que le test demande.

#include <gtest/gtest.h>

#include <cstdlib>

#include "account/backend_address.hpp"
#include "account/backend_client.hpp"
#include "peers/upstream_peer.hpp"
#include "support/run_task.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace ventrel_lib;
using namespace ventrel_lib::account;
using nlohmann::json;
using ventrel_test::PeerReply;
using ventrel_test::UpstreamPeer;

// Pose ou retire les deux variables pour la durée d'un cas.
class BackendEnvironment {
public:
    // A null value removes the variable, which is different from setting it to blanks. Omitting
    // the site leaves the code under test to derive it from the deployment.
    BackendEnvironment(const char* deployment, const char* site = nullptr) {
        set("VENTREL_CONVEX_URL", deployment);
        set("VENTREL_CONVEX_SITE_URL", site);
    }
    // Both variables end up unset, not restored to earlier values. Two of these objects must
    // therefore not overlap, or the inner one would strip the outer one of its settings.
    ~BackendEnvironment() {
        ::unsetenv("VENTREL_CONVEX_URL");
        ::unsetenv("VENTREL_CONVEX_SITE_URL");
    }

private:
    // setenv copies the value, so a pointer into a temporary string, such as base_url().c_str(),
    // is enough.
    static void set(const char* name, const char* value) {
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    }
};

// Turns a result into one string, so a table can state an address or an error in the same column
// and a mismatch prints in full.
std::string address_or_code(const AccountResult<std::string>& address) {
    return address ? *address : "erreur " + address.error().code + " : " + address.error().message;
}

// Each row sets the variables afresh and reads both addresses, which would fail if either were
// remembered from an earlier row. The rows cover trimming, trailing slashes, a derived or explicit
// site, and plain HTTP, which is accepted on the loopback but not elsewhere.
TEST(BackendAddress, DeploymentAndSiteAreReadFromTheEnvironmentAtEachCall) {
    struct Case {
        const char* label;
        const char* deployment;
        const char* site;
        std::string expected_deployment;
        std::string expected_site;
    };
    const std::string not_configured = "erreur notConfigured : Aucun déploiement Convex configuré (VENTREL_CONVEX_URL)";
    const Case cases[] = {
        {"rien : construction sans adresse intégrée", nullptr, nullptr, not_configured, not_configured},
        {"blancs seulement : ignorée", "  \t ", nullptr, not_configured, not_configured},
        {"deux barres finales et des blancs", " https://lucky-fox-123.convex.cloud// ", nullptr,
         "https://lucky-fox-123.convex.cloud", "https://lucky-fox-123.convex.site"},
        {"autre fin : site identique", "http://127.0.0.1:4100/", nullptr, "http://127.0.0.1:4100",
         "http://127.0.0.1:4100"},
        {"site posé", "https://a.convex.cloud", "https://comptes.example/", "https://a.convex.cloud",
         "https://comptes.example"},
        {"site blanc : tiré du déploiement", "https://a.convex.cloud", " ", "https://a.convex.cloud",
         "https://a.convex.site"},
        {"HTTP en clair hors boucle locale refusé", "http://comptes.example", nullptr, not_configured, not_configured},
    };
    for (const auto& c : cases) {
        // Built inside the loop so that its destructor clears the variables before the next row.
        BackendEnvironment environment(c.deployment, c.site);
        // What the calls write to stderr is captured and dropped: the test checks only the values
        // returned.
        testing::internal::CaptureStderr();
        EXPECT_EQ(address_or_code(convex_url()), c.expected_deployment) << c.label;
        EXPECT_EQ(address_or_code(convex_site_url()), c.expected_site) << c.label;
        testing::internal::GetCapturedStderr();
    }
    // Only ".cloud" at the end of the address is replaced. The second check has "cloud" at the
    // start of the host and must come back unchanged.
    EXPECT_EQ(site_from_deployment("https://x.cloud"), "https://x.site");
    EXPECT_EQ(site_from_deployment("https://cloud.example"), "https://cloud.example");
}

// Checks how a reply becomes a code and a message. A text code in errorData wins over the message;
// failing that, the message is matched without regard to case, and an unrecognised one gives
// "server" with the function path in front.
TEST(ConvexError, EveryReplyGetsItsCode) {
    struct Case {
        const char* label;
        json reply;
        // The comparison covers code and message together, so the rows also fix which messages
        // pass through untouched and which gain the "sync:push: " prefix.
        AccountError expected;
    };
    const Case cases[] = {
        {"code du serveur, même avec un message reconnu",
         {{"status", "error"}, {"errorMessage", "Invalid credentials"}, {"errorData", {{"code", "tokenExpired"}}}},
         {"tokenExpired", "Invalid credentials"}},
        {"code inconnu du programme transmis", {{"errorMessage", "m"}, {"errorData", {{"code", "notInvited"}}}},
         {"notInvited", "m"}},
        {"errorData sans code texte", {{"errorMessage", "InvalidSecret"}, {"errorData", {{"code", 3}}}},
         {"invalidCredentials", "InvalidSecret"}},
        {"casse mêlée", {{"errorMessage", "Erreur : InValidSecret"}}, {"invalidCredentials", "Erreur : InValidSecret"}},
        {"compte inconnu", {{"errorMessage", "InvalidAccountId"}}, {"invalidCredentials", "InvalidAccountId"}},
        {"code non vérifié", {{"errorMessage", "Could not verify code"}}, {"invalidCode", "Could not verify code"}},
        {"le premier motif l'emporte", {{"errorMessage", "invalid code; already exists"}},
         {"invalidCode", "invalid code; already exists"}},
        {"trop de tentatives", {{"errorMessage", "Too many failed attempts"}}, {"rateLimited", "Too many failed attempts"}},
        {"limite de débit", {{"errorMessage", "Rate limit reached"}}, {"rateLimited", "Rate limit reached"}},
        {"adresse prise", {{"errorMessage", "Account already exists for a@b.fr"}},
         {"emailTaken", "Account already exists for a@b.fr"}},
        {"rien de reconnu", {{"errorMessage", "boom"}}, {"server", "sync:push: boom"}},
        {"ni message ni données", {{"status", "error"}}, {"server", "sync:push: erreur Convex"}},
        {"réponse qui n'est pas un objet", json::array(), {"server", "sync:push: erreur Convex"}},
    };
    for (const auto& c : cases) EXPECT_EQ(convex_error("sync:push", c.reply), c.expected) << c.label;
}

// Runs the coroutine to completion, so the tests can stay synchronous. The closure copies its
// arguments, and the coroutine is created only when run_task calls it.
AccountResult<json> call(std::string kind, std::string path, json args, std::optional<std::string> token = std::nullopt) {
    return ventrel_test::run_task<AccountResult<json>>(
        [=] { return call_backend(kind, path, args, token); });
}

PeerReply json_reply(unsigned status, std::string body) {
    return PeerReply(status, std::move(body), {{"Content-Type", "application/json"}});
}

// Checks the frame of a call on the wire: the kind goes into the URL, the path and arguments into
// the body, the token into the Authorization header.
TEST(CallBackend, PostsTheFunctionFrameWithTheTokenOnlyInItsHeader) {
    // This peer is given a certificate for localhost issued by the test authority, unlike the
    // peers of the other tests.
    UpstreamPeer peer(ventrel_test::always(json_reply(200, R"({"status":"success","value":{"conflicts":[]}})")),
                      ventrel_test::test_authority().issue("localhost", {"DNS:localhost"}));
    BackendEnvironment environment(peer.base_url().c_str());
    auto reply = call("mutation", "sync:push", {{"navigations", json::array()}}, "jeton-secret-1");
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(*reply, json({{"conflicts", json::array()}}));

    const auto requests = peer.requests();
    // The count is checked with ASSERT because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/mutation");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer jeton-secret-1");
    // The whole body is compared, so any additional member, a copy of the token for instance,
    // would fail the test.
    EXPECT_EQ(json::parse(requests[0].body),
              json({{"path", "sync:push"}, {"args", {{"navigations", json::array()}}}, {"format", "json"}}));

    // Sans jeton, aucun en-tête d'autorisation.
    ASSERT_TRUE(call("query", "sync:pull", json::object()).ok());
    // Index 1 is the second call, as the peer keeps its requests in order. A header that was not
    // sent reads as an empty string.
    EXPECT_EQ(peer.requests().at(1).header("authorization"), "");
}

// Follows a reply through call_backend to a JSON value or an account error, including HTTP
// failures and a connection cut mid-reply. The auth:signIn row with a 400 makes sure that a body
// holding a password does not end up in the error message, whereas the sync:pull row does quote
// its body.
TEST(CallBackend, RepliesAndFailuresBecomeValuesOrAccountErrors) {
    struct Case {
        const char* label;
        PeerReply reply;
        std::string path;
        // When set, the call must succeed with exactly this value; JSON null is a value here and
        // differs from an absent one. When absent, the error member applies instead.
        std::optional<json> value;
        AccountError error;
    };
    const Case cases[] = {
        {"succès sans value : null", json_reply(200, R"({"status":"success"})"), "users:me", json(nullptr), {}},
        {"erreur de fonction", json_reply(200, R"({"status":"error","errorMessage":"InvalidSecret"})"), "auth:signIn",
         std::nullopt, {"invalidCredentials", "InvalidSecret"}},
        {"HTTP 500 sans corps", PeerReply(500, ""), "sync:pull", std::nullopt,
         {"server", "sync:pull: HTTP 500 Internal Server Error"}},
        {"HTTP 502 avec corps", PeerReply(502, "passerelle en panne \n"), "sync:pull", std::nullopt,
         {"server", "sync:pull: HTTP 502 Bad Gateway passerelle en panne"}},
        {"corps d'une authentification jamais repris", PeerReply(400, R"({"password":"mot-de-passe-7"})"),
         "auth:signIn", std::nullopt, {"server", "auth:signIn: HTTP 400 Bad Request"}},
        {"connexion coupée au milieu", PeerReply(200, R"({"status":"success"})").cut_after(4), "users:me", std::nullopt,
         {"offline", ""}},
    };
    for (const auto& c : cases) {
        // Each row gets its own peer and address, so no reply or connection carries over from the
        // previous one.
        UpstreamPeer peer(ventrel_test::always(c.reply));
        BackendEnvironment environment(peer.base_url().c_str());
        auto reply = call("query", c.path, json::object());
        if (c.value) {
            ASSERT_TRUE(reply.ok()) << c.label << " : " << reply.error().message;
            EXPECT_EQ(*reply, *c.value) << c.label;
            continue;
        }
        ASSERT_FALSE(reply.ok()) << c.label;
        EXPECT_EQ(reply.error().code, c.error.code) << c.label << " : " << reply.error().message;
        // An empty expected message means that only the code is checked. The cut connection uses
        // this, as its wording comes from the network layer.
        if (!c.error.message.empty()) {
            EXPECT_EQ(reply.error().message, c.error.message) << c.label;
        }
    }

    // A 200 whose body is not JSON must still become a "server" error. Only the start of the
    // message is compared, the rest being the parser's own text.
    UpstreamPeer garbled(ventrel_test::always(json_reply(200, "{pas du json")));
    BackendEnvironment environment(garbled.base_url().c_str());
    auto unreadable = call("query", "users:me", json::object());
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().code, "server");
    EXPECT_TRUE(unreadable.error().message.starts_with("réponse users:me illisible: ")) << unreadable.error().message;
}

// Separates two failures without any reply: an address where nobody listens gives "offline", no
// address at all gives "notConfigured".
TEST(CallBackend, UnreachableServerIsOfflineAndNoAddressIsNotConfigured) {
    std::string closed_url;
    {
        UpstreamPeer gone(ventrel_test::always(PeerReply(200)));
        // The address is noted while the peer lives; leaving the block destroys the peer, so the
        // later connections find nothing listening there.
        closed_url = gone.base_url();
    }
    {
        BackendEnvironment environment(closed_url.c_str());
        auto reply = call("query", "users:me", json::object(), "jeton-secret-2");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().code, "offline");
        EXPECT_TRUE(reply.error().message.starts_with("appel users:me: ")) << reply.error().message;
        // A failed call must not leak the token through its message.
        EXPECT_EQ(reply.error().message.find("jeton-secret-2"), std::string::npos);
        // No site is set and the address does not end in ".cloud", so the keys are requested from
        // the same closed address.
        auto jwks = ventrel_test::run_task<AccountResult<std::string>>([] { return fetch_jwks(); });
        ASSERT_FALSE(jwks.ok());
        EXPECT_EQ(jwks.error().code, "offline");
        EXPECT_TRUE(jwks.error().message.starts_with("JWKS: ")) << jwks.error().message;
    }
    // The earlier environment has gone out of scope by now, so neither variable is set when the
    // call is made.
    BackendEnvironment none(nullptr);
    auto reply = call("query", "users:me", json::object());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, "notConfigured");
}

// Two peers stand for the site and the deployment, and only the first one serves keys. That shows
// which address fetch_jwks really uses.
TEST(FetchJwks, ReadsTheSiteKeysOrSaysTheStatus) {
    UpstreamPeer site([](const ventrel_test::PeerRequest& request) {
        // Any other path gets a 404, so a success also proves that the well-known path was
        // requested.
        if (request.target == "/.well-known/jwks.json") return json_reply(200, R"({"keys":[]})");
        return PeerReply(404, "absent");
    });
    // It answers 404 to everything, so asking the deployment for the keys would fail the first
    // half.
    UpstreamPeer deployment(ventrel_test::always(PeerReply(404)));
    {
        BackendEnvironment environment(deployment.base_url().c_str(), site.base_url().c_str());
        auto jwks = ventrel_test::run_task<AccountResult<std::string>>([] { return fetch_jwks(); });
        ASSERT_TRUE(jwks.ok()) << jwks.error().message;
        EXPECT_EQ(*jwks, R"({"keys":[]})");
        EXPECT_EQ(site.requests().at(0).method, "GET");
    }
    // The roles are swapped: the keys are now available at the deployment address only. The
    // expected 404 shows that there is no fallback from the site to the deployment.
    BackendEnvironment environment(site.base_url().c_str(), deployment.base_url().c_str());
    auto missing = ventrel_test::run_task<AccountResult<std::string>>([] { return fetch_jwks(); });
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), AccountError::make("server", "JWKS: HTTP 404 Not Found"));
}

}  // namespace

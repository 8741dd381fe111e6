// Rapports de problème par le vrai répartiteur contre le relais du vrai serveur de comptes (TLS de
// l'autorité des tests) : corps envoyé, capture jointe ou manquée, 401 puis renouvellement,
// échecs du relais, délai dépassé.

#include <gtest/gtest.h>

#include <chrono>

#include "account/remembered_credentials.hpp"
#include "account_server.hpp"
#include "app_context/app_handle.hpp"
#include "common/base64.hpp"
#include "persistence/auth_state.hpp"
#include "reports/issue_report.hpp"
#include "support/account_session.hpp"
#include "support/dispatch.hpp"
#include "support/memory_credential_store.hpp"
#include "support/run_task.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace ventrel_lib;
using namespace std::chrono_literals;
using nlohmann::json;
using ventrel_account_server::RelayScript;

// Each test gets a new fixture, hence an empty account server, database and keyring, which is why
// the first report is number 1. The constructor publishes the server's address through the
// environment, where the code under test finds it, and clears the separate site address so that a
// value inherited from the shell cannot divert the relay calls.
class IssueReports : public testing::Test {
protected:
    IssueReports()
        : server_(ventrel_account_server::ServerOptions{.database = dir_.path() / "comptes.sqlite",
                                                       .codes_file = dir_.path() / "codes.jsonl",
                                                       .tls = true,
                                                       .quiet = true}),
          keyring_(std::make_shared<ventrel_test::MemoryCredentialStore>()),
          credentials_(std::make_shared<account::RememberedCredentials>(keyring_)) {
        ::setenv("VENTREL_CONVEX_URL", server_.base_url().c_str(), 1);
        ::unsetenv("VENTREL_CONVEX_SITE_URL");
        // store_ and app_ share one database and one set of credentials. An account opened through
        // store_ is therefore the one that commands dispatched to app_ find.
        store_ = account::AccountStore{fixture_.db, credentials_};
        app_.state().manage(fixture_.db);
        app_.state().manage(credentials_);
    }
    ~IssueReports() override { ::unsetenv("VENTREL_CONVEX_URL"); }

    // Has to run first in tests that need an account; the others start signed out. It returns void
    // because the ASSERT macros leave the function with a plain return.
    void sign_up() {
        auto status = ventrel_test::sign_up_through(server_, store_, "pilote@example.org");
        ASSERT_TRUE(status.ok()) << status.error().message;
        ASSERT_TRUE(status->signed_in);
    }

    // Goes through the command dispatcher, so argument parsing, the account check, the capture and
    // the relay call are all exercised. The reply holds either the result object or the error
    // text.
    commands::CommandReply submit(bool include_screenshot, json context = {{"mode", "navigation"}}) {
        return ventrel_test::dispatch_and_wait(app_, "submit_issue_report",
                                               {{"report",
                                                 {{"kind", "bug"},
                                                  {"title", "Carte figée"},
                                                  {"description", "La carte ne bouge plus après un zoom."},
                                                  {"include_screenshot", include_screenshot},
                                                  {"context", std::move(context)}}}});
    }

    // The order of these members matters: dir_ comes first because server_ and app_ build paths
    // from it, and keyring_ precedes credentials_, which is constructed from it. Destruction runs
    // the other way, so the folder goes last.
    ventrel_test::TempDir dir_;
    ventrel_account_server::AccountServer server_;
    ventrel_test::StoreFixture fixture_;
    std::shared_ptr<ventrel_test::MemoryCredentialStore> keyring_;
    std::shared_ptr<account::RememberedCredentials> credentials_;
    account::AccountStore store_;
    app_context::AppHandle app_{app_context::headless_platform(dir_.path() / "data")};
};

TEST_F(IssueReports, AReportWithoutScreenshotSendsBothKeysAsNullAndAnswersTheIssue) {
    sign_up();
    const json context = {{"mode", "navigation"}, {"route", {{"pointCount", 3}}}};
    const auto reply = submit(false, context);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    const std::string site = server_.base_url();
    // Comparing whole objects requires the two screenshot members to be present and null, and
    // would also reveal an extra member.
    EXPECT_EQ(reply.value, json({{"issue_url", site + "/issues/1"}, {"screenshot_url", nullptr}, {"screenshot_error", nullptr}}));

    const auto stored = server_.issue_report(1);
    ASSERT_TRUE(stored);
    // Les deux clés présentes, à null : pas absentes.
    ASSERT_TRUE(stored->contains("screenshotError"));
    EXPECT_TRUE((*stored)["screenshotError"].is_null());
    // The nested context arrives unchanged, keys such as pointCount included: it is passed on as
    // opaque JSON.
    EXPECT_EQ((*stored)["context"], context);
    EXPECT_EQ((*stored)["kind"], "bug");
    EXPECT_EQ((*stored)["title"], "Carte figée");
    // No image was stored, which confirms that the null fields do not hide an upload.
    EXPECT_FALSE(server_.issue_screenshot(1));
}

TEST_F(IssueReports, AFailedCaptureStillSendsTheReportWithItsReason) {
    sign_up();
    // Plateforme sans fenêtre : « main » est introuvable.
    const auto reply = submit(true);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // A failed capture does not fail the command. Its reason goes to the page here and to the
    // relay with the report, where it is checked below.
    EXPECT_EQ(reply.value["screenshot_error"], "capture écran: fenêtre introuvable");
    EXPECT_TRUE(reply.value["screenshot_url"].is_null());
    const auto stored = server_.issue_report(1);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["screenshotError"], "capture écran: fenêtre introuvable");
}

TEST_F(IssueReports, AFirst401RefreshesOnceAndRetriesWithTheNewToken) {
    sign_up();
    // Jeton d'accès expiré (le serveur répond 401) ; le jeton de renouvellement est bon.
    auto row = persistence::read_auth_state(*fixture_.db, *credentials_);
    ASSERT_TRUE(row.ok() && *row);
    // Two dereferences, one for the result and one for the optional inside it. Working on a copy
    // keeps the valid renewal token and replaces only the access token.
    persistence::AuthState stale = **row;
    // Signed with the server's active key and carrying the right issuer and audience, so expiry is
    // what gets it refused: exp 1 is one second after the 1970 epoch.
    stale.access_token = server_.sign_jwt({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", server_.active_kid()}},
                                          {{"sub", "x|y"}, {"iss", server_.base_url()}, {"aud", "convex"}, {"exp", 1}});
    ASSERT_TRUE(persistence::write_auth_state(*fixture_.db, *credentials_, stale).ok());

    const auto reply = submit(false);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // Two calls: the first is refused with 401 and the second carries the renewed token.
    EXPECT_EQ(server_.calls_to(ventrel_account_server::ISSUE_REPORT_ROUTE), 2u);
    EXPECT_EQ(server_.refresh_requests(), 1u);
    auto renewed = persistence::read_auth_state(*fixture_.db, *credentials_);
    ASSERT_TRUE(renewed.ok() && *renewed);
    // The new token also has to be saved, otherwise each later command would begin with a 401 and
    // another renewal.
    EXPECT_NE((**renewed).access_token, stale.access_token);
}

TEST_F(IssueReports, ASecond401IsSignedOutWithoutAThirdRequest) {
    sign_up();
    // The scripted 401 does not depend on the token, so the renewal succeeds and the retry is
    // refused all the same.
    server_.script_issue_reports(RelayScript{.status = 401, .body = R"({"error":"refusé"})"});
    const auto reply = submit(false);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Aucun compte connecté sur cette installation");
    // Still two calls and one renewal: the retry happens once, which prevents an endless loop. The
    // page gets the same message as when no account exists.
    EXPECT_EQ(server_.calls_to(ventrel_account_server::ISSUE_REPORT_ROUTE), 2u);
    EXPECT_EQ(server_.refresh_requests(), 1u);
}

TEST_F(IssueReports, RelayFailuresReachThePageAsTheirMessageOnly) {
    sign_up();
    // 1013 characters, well past the 240 that the message may quote.
    const std::string page = "<html>" + std::string(1000, 'x') + "</html>";
    struct Case {
        const char* label;
        RelayScript script;
        std::string message;
    };
    // A JSON body contributes its error member; any other body is quoted as text, trimmed of its
    // two leading spaces and then cut to 240 characters, here the html tag and 234 x. A 200 still
    // fails when issueUrl is not a string or the body is not JSON.
    const Case cases[] = {
        {"500 quota", {.status = 500, .body = R"({"error":"quota"})"}, "issues/report: HTTP 500 quota"},
        {"502 HTML", {.status = 502, .body = "  " + page, .content_type = "text/html"},
         "issues/report: HTTP 502 " + page.substr(0, 240)},
        {"issueUrl nombre", {.status = 200, .body = R"({"issueUrl":12})"}, "réponse du relais sans URL d'issue"},
        {"pas du JSON", {.status = 200, .body = "ok"}, "réponse du relais sans URL d'issue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The script is replaced before each call while the sign-up is shared, so these failures
        // must leave the account signed in.
        server_.script_issue_reports(c.script);
        const auto reply = submit(false);
        EXPECT_FALSE(reply.ok);
        // Le texte seul, jamais l'enregistrement {code, message}.
        EXPECT_EQ(reply.value, c.message);
    }
}

TEST_F(IssueReports, OtherTypesOfOptionalMembersCountAsAbsent) {
    sign_up();
    server_.script_issue_reports(
        RelayScript{.status = 200, .body = R"({"issueUrl":"https://example.org/i/7","screenshotUrl":3,"screenshotError":"envoi raté"})"});
    const auto reply = submit(false);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // The number given as screenshotUrl becomes null without spoiling the rest. screenshotError is
    // a proper string and passes through, even though no capture was requested.
    EXPECT_EQ(reply.value, json({{"issue_url", "https://example.org/i/7"}, {"screenshot_url", nullptr},
                                 {"screenshot_error", "envoi raté"}}));
}

TEST_F(IssueReports, WithoutAnAccountTheReportIsRefusedBeforeAnyRequest) {
    const auto reply = submit(false);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Aucun compte connecté sur cette installation");
    // The zero shows that the missing account is noticed locally and not learnt from a 401.
    EXPECT_EQ(server_.calls_to(ventrel_account_server::ISSUE_REPORT_ROUTE), 0u);
}

TEST_F(IssueReports, ASlowRelayFailsAsOfflineAtTheTimeout) {
    sign_up();
    server_.script_issue_reports(RelayScript{.status = 200, .body = R"({"issueUrl":"https://x"})", .delay = 3s});
    auto started = std::chrono::steady_clock::now();
    // Calls the relay function directly because it takes the timeout as an argument; the
    // dispatched command offers no way to shorten it. The two empty optionals mean neither an
    // image nor a capture error.
    auto relayed = ventrel_test::run_task<account::AccountResult<reports::IssueReportResult>>([this] {
        return reports::relay_issue_report({"bug", "t", "description longue", false, nullptr}, std::nullopt,
                                           std::nullopt, store_, 500ms);
    });
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(relayed.ok());
    EXPECT_EQ(relayed.error().code, account::CODE_OFFLINE);
    EXPECT_TRUE(relayed.error().message.starts_with("appel issues/report: ")) << relayed.error().message;
    // The answer is held for 3 s and the timeout is 500 ms. Finishing under 2500 ms proves that
    // the call gave up by itself, with a wide margin for a slow machine.
    EXPECT_LT(elapsed, 2500ms);
}

TEST_F(IssueReports, MistypedReportsAreRefusedBeforeAnyWork) {
    sign_up();
    // In turn: include_screenshot missing, a number as title, and the array form with a string
    // where the boolean belongs.
    const json bad[] = {
        {{"kind", "bug"}, {"title", "t"}, {"description", "d"}, {"context", nullptr}},
        {{"kind", "bug"}, {"title", 3}, {"description", "d"}, {"include_screenshot", false}, {"context", nullptr}},
        json::array({"bug", "t", "d", "oui", nullptr}),
    };
    for (const auto& report : bad) {
        SCOPED_TRACE(report.dump());
        const auto reply = ventrel_test::dispatch_and_wait(app_, "submit_issue_report", {{"report", report}});
        EXPECT_FALSE(reply.ok);
        // The message names the faulty argument, which tells a parsing refusal from an account or
        // relay error; being signed in rules out the missing-account message.
        EXPECT_TRUE(reply.value.get<std::string>().starts_with("invalid args `report`")) << reply.value.dump();
    }
    // Le tableau des cinq valeurs dans l'ordre est lu comme l'objet.
    const auto reply = ventrel_test::dispatch_and_wait(
        app_, "submit_issue_report", {{"report", json::array({"evolution", "t", "une idée", false, {{"a", 1}}})}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // Of the four submissions, just the well-formed one reached the relay.
    EXPECT_EQ(server_.calls_to(ventrel_account_server::ISSUE_REPORT_ROUTE), 1u);
}

// Uses no fixture, hence no server, no account and no relay address in the environment: the answer
// cannot depend on them.
TEST(IssueReportStatus, AlwaysAnswersTheRelayModeWithoutNetworkOrAccount) {
    ventrel_test::TempDir dir;
    app_context::AppHandle app{app_context::headless_platform(dir.path())};
    const auto reply = ventrel_test::dispatch_and_wait(app, "github_issue_report_status", json::object());
    ASSERT_TRUE(reply.ok);
    // Comparing text is stable because nlohmann::json writes object keys in alphabetical order. It
    // also shows that the unused members are present as null and not left out.
    EXPECT_EQ(reply.value.dump(), R"({"asset_branch":null,"mode":"convex","repo":null,"token_source":null})");
}

}  // namespace

/*
 * Turns the page's JSON report into a POST to the relay and the relay's reply into a small JSON
 * result. submit_issue_report checks the argument, takes the screenshot if asked, then hands
 * everything to relay_issue_report, which serialises the body, reads the access token and sends. A
 * failed capture does not stop the report: its text travels in place of the image. Errors inside
 * the relay step carry an account code, which is reduced to the bare message at the command
 * boundary.
 */
#include "reports/issue_report.hpp"

#include <array>

#include "account/backend_address.hpp"
#include "account/backend_client.hpp"
#include "account/remembered_credentials.hpp"
#include "commands/struct_members.hpp"
#include "common/base64.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "persistence/auth_state.hpp"
#include "reports/window_capture.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::reports {

namespace {

using account::account_fail;
using account::AccountResult;
using account::CODE_OFFLINE;
using account::CODE_SERVER;
using account::CODE_SIGNED_OUT;
using account::SIGNED_OUT_MESSAGE;
using commands::MemberKind;
using nlohmann::json;

// The order is a contract: read_issue_report picks the values by index, v[0] for kind up to v[4]
// for context. Moving a row here means moving the index there.
constexpr std::array<commands::StructMember, 5> REPORT_MEMBERS = {{
    {"kind", MemberKind::Text, true},
    {"title", MemberKind::Text, true},
    {"description", MemberKind::Text, true},
    {"include_screenshot", MemberKind::Boolean, true},
    {"context", MemberKind::Any, true},
}};

json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

// A reply that is not an object, a missing key and a value that is not a string all give nullopt,
// so callers need no check of their own before asking.
std::optional<std::string> text_member(const json& reply, const char* name) {
    if (!reply.is_object()) return std::nullopt;
    const auto found = reply.find(name);
    if (found == reply.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Le jeton d'accès de la ligne du compte, lue sur le groupe bloquant (le trousseau peut attendre).
runtime::Task<AccountResult<std::string>> access_token(const account::AccountStore& store) {
    // The lambda holds its own copies of the two handles, because it runs on another thread.
    // `store` itself is a reference held across the co_await, so the caller must keep it alive
    // until this task ends.
    auto read = [db = store.db, credentials = store.credentials] { return persistence::read_auth_state(*db, *credentials); };
    auto row = co_await runtime::run_blocking(std::move(read));
    if (!row) co_return account_fail(CODE_SERVER, row.error());
    // Two levels of result: the outer one fails when the read fails, while an empty row inside a
    // successful read means nobody is signed in.
    if (!*row) co_return account_fail(CODE_SIGNED_OUT, SIGNED_OUT_MESSAGE);
    co_return (**row).access_token;
}

// Texte d'un échec du relais : l'« error » de la réponse, sinon ses 240 premiers caractères.
std::string failure_detail(const json& reply, const std::string& body) {
    if (auto error = text_member(reply, "error")) return *error;
    const std::string_view trimmed = trim_white_space(body);
    std::size_t end = 0;
    // The limit counts characters, not bytes: 240 two-byte letters keep 480 bytes. A byte that
    // starts no valid sequence has length 0 and counts as one character, so the loop still moves
    // forward.
    for (std::size_t count = 0; end < trimmed.size() && count < ISSUE_RELAY_ERROR_MAX_CHARS; ++count) {
        const std::size_t length = utf8_sequence_length(trimmed, end);
        end += length == 0 ? 1 : length;
    }
    // Invalid bytes were kept by the cut, and this text ends up in a JSON message, where
    // nlohmann's dump() throws on invalid UTF-8.
    return repair_utf8(trimmed.substr(0, end));
}

}  // namespace

Result<IssueReport> read_issue_report(const json& value) {
    auto values = commands::read_struct_members(value, "IssueReport", REPORT_MEMBERS);
    if (!values) return values.failure();
    const auto& v = *values;
    // These get calls throw on a wrong type, so they rely on the kinds declared in REPORT_MEMBERS
    // having been enforced by the read above.
    return IssueReport{v[0]->get<std::string>(), v[1]->get<std::string>(), v[2]->get<std::string>(), v[3]->get<bool>(),
                       *v[4]};
}

// Runs the same reader and drops the value, so this check and the command accept exactly the same
// reports.
Status check_issue_report(const json& value) {
    auto report = read_issue_report(value);
    if (!report) return report.failure();
    return success();
}

json issue_report_result_json(const IssueReportResult& result) {
    json value;
    value["issue_url"] = result.issue_url;
    value["screenshot_url"] = optional_text(result.screenshot_url);
    value["screenshot_error"] = optional_text(result.screenshot_error);
    return value;
}

// Parameters are taken by value because they must live in the coroutine frame across every
// suspension; access_token keeps a reference to `store` meanwhile.
runtime::Task<AccountResult<IssueReportResult>> relay_issue_report(IssueReport report,
                                                                  std::optional<std::string> screenshot,
                                                                  std::optional<std::string> screenshot_error,
                                                                  account::AccountStore store,
                                                                  std::chrono::milliseconds timeout) {
    const std::string path = ISSUE_RELAY_PATH;
    std::string body;
    // dump() throws when a string is not valid UTF-8; the catch turns that into an ordinary
    // failure before anything is sent.
    try {
        // The fields are moved out, so `report` is spent after this and a second attempt must
        // reuse `body`. include_screenshot is not sent: with no capture requested, both screenshot
        // members are null.
        body = json{{"kind", std::move(report.kind)},
                    {"title", std::move(report.title)},
                    {"description", std::move(report.description)},
                    {"context", std::move(report.context)},
                    {"screenshot", optional_text(screenshot)},
                    {"screenshotError", optional_text(screenshot_error)}}
                   .dump();
    } catch (const json::exception& error) {
        co_return account_fail(CODE_SERVER, "corps " + path + " illisible: " + error.what());
    }
    // Resolved before the token, so an unavailable address fails without touching the stored
    // credentials.
    auto site = account::convex_site_url();
    if (!site) co_return site.failure();
    const std::string url = *site + "/" + path;

    auto token = co_await access_token(store);
    if (!token) co_return token.failure();
    // There is no loop condition: each path returns except a 401 on the first attempt, which
    // reaches `continue`.
    for (int attempt = 1;; ++attempt) {
        // Rebuilt on each round because send() takes the request by move; the body is copied from
        // `body` and the header picks up the current token.
        http::HttpRequest request;
        request.method = http::HttpRequest::Method::Post;
        request.url = url;
        request.headers.emplace_back("Content-Type", "application/json");
        // Jeton seulement dans l'en-tête : aucun journal ni message ne reprend les en-têtes.
        request.headers.emplace_back("Authorization", "Bearer " + *token);
        request.body = body;
        // The limit applies to each request, so with the default 90 s two attempts may take 180 s,
        // plus the session refresh between them.
        request.total_timeout = timeout;
        request.stall_timeout = timeout;
        // failure_detail quotes the body of an error reply, so it is needed for those statuses
        // too.
        request.read_body_outside_2xx = true;
        request.max_body_bytes = ISSUE_RELAY_MAX_BODY_BYTES;
        auto response = co_await account::backend_http_client().send(std::move(request));
        // A transport failure is not retried: the relay may already have received the POST, and
        // sending it again could open a second issue.
        if (!response) co_return account_fail(CODE_OFFLINE, "appel " + path + ": " + response.error().description);

        if (response->status == 401) {
            // Tested before refreshing, which is what bounds the loop: a new token that is refused
            // as well ends the call.
            if (attempt > 1) co_return account_fail(CODE_SIGNED_OUT, SIGNED_OUT_MESSAGE);
            auto refreshed = co_await account::refresh_session_locked(store);
            if (!refreshed) co_return refreshed.failure();
            if (!refreshed->signed_in) co_return account_fail(CODE_SIGNED_OUT, SIGNED_OUT_MESSAGE);
            // The renewed token is read back from the store, and assigning it to `token` is what
            // makes the next round send it.
            token = co_await access_token(store);
            if (!token) co_return token.failure();
            continue;
        }
        const json reply = json::parse(response->body, nullptr, false);
        // Parsing runs without exceptions, so invalid JSON comes back as discarded and becomes
        // null here. An HTML page with status 502 then has no "error" member, and the message
        // reads "issues/report: HTTP 502 " followed by the start of the page.
        const json parsed = reply.is_discarded() ? json(nullptr) : reply;
        if (!response->is_success()) {
            co_return account_fail(CODE_SERVER, path + ": HTTP " + std::to_string(response->status) + " " +
                                                    failure_detail(parsed, response->body));
        }
        auto issue_url = text_member(parsed, "issueUrl");
        // A success status is not enough: without a textual issueUrl the call fails. The two
        // screenshot members may be missing.
        if (!issue_url) co_return account_fail(CODE_SERVER, "réponse du relais sans URL d'issue");
        co_return IssueReportResult{*issue_url, text_member(parsed, "screenshotUrl"),
                                    text_member(parsed, "screenshotError")};
    }
}

runtime::Task<commands::CommandResult> submit_issue_report(commands::CommandContext context) {
    // A malformed report is refused before the window is captured.
    auto report = read_issue_report(context.args.json("report"));
    if (!report) co_return fail_with(json(report.error()));
    std::optional<std::string> screenshot;
    std::optional<std::string> screenshot_error;
    // When a capture is requested, exactly one of the two optionals gets filled; otherwise both
    // stay empty.
    if (report->include_screenshot) {
        auto png = co_await capture_main_window_png(context.app);
        if (png) {
            screenshot = base64_encode(*png);
        } else {
            screenshot_error = "capture écran: " + png.error();
        }
    }
    account::AccountStore store{context.db, context.app.state().get<account::RememberedCredentials>()};
    // access_token dereferences the credentials, so a missing entry has to stop here; it is
    // reported as being signed out.
    if (!store.credentials) co_return fail_with(json(SIGNED_OUT_MESSAGE));
    auto relayed = co_await relay_issue_report(std::move(report).value(), std::move(screenshot),
                                               std::move(screenshot_error), std::move(store));
    // La page ne reçoit que le message : le code de l'AccountError n'a pas de sens pour elle.
    if (!relayed) co_return fail_with(json(relayed.error().message));
    co_return issue_report_result_json(*relayed);
}

commands::CommandResult github_issue_report_status(commands::CommandContext&) {
    return json{{"mode", "convex"}, {"repo", nullptr}, {"token_source", nullptr}, {"asset_branch", nullptr}};
}

}  // namespace ventrel_lib::reports

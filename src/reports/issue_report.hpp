#pragma once

// Rapports de problème : la page envoie « submit_issue_report », le programme joint au besoin la
// capture de la fenêtre principale et remet le rapport au relais du serveur de comptes, qui
// répond l'adresse de l'issue ouverte. Le relais s'authentifie par la session du pilote.

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/account_error.hpp"
#include "account/session.hpp"
#include "commands/command_descriptor.hpp"
#include "common/result.hpp"
#include "reports/report_constants.hpp"
#include "runtime/runtime.hpp"

namespace ventrel_lib::reports {

struct IssueReport {
    std::string kind;
    std::string title;
    std::string description;
    bool include_screenshot = false;
    nlohmann::json context;
};

// Objet (clés exactes, autres ignorées) ou tableau des cinq valeurs dans l'ordre.
Result<IssueReport> read_issue_report(const nlohmann::json& value);
Status check_issue_report(const nlohmann::json& value);

struct IssueReportResult {
    std::string issue_url;
    std::optional<std::string> screenshot_url;
    std::optional<std::string> screenshot_error;
};

// {"issue_url","screenshot_url","screenshot_error"}, null pour une valeur absente.
nlohmann::json issue_report_result_json(const IssueReportResult& result);

// Au plus deux essais : un 401 au premier fait renouveler la session, puis refaire l'envoi avec
// le nouveau jeton. `timeout` : la limite de cette requête seule (90 s hors essais).
runtime::Task<account::AccountResult<IssueReportResult>> relay_issue_report(
    IssueReport report, std::optional<std::string> screenshot, std::optional<std::string> screenshot_error,
    account::AccountStore store, std::chrono::milliseconds timeout = ISSUE_RELAY_TIMEOUT);

runtime::Task<commands::CommandResult> submit_issue_report(commands::CommandContext context);
commands::CommandResult github_issue_report_status(commands::CommandContext& context);

}  // namespace ventrel_lib::reports

/*
 * Serves over HTTPS a list page of supplements and the PDFs it links to, from rows and replies set
 * by the tests. The handler and the setters share one State under its mutex, and rows become HTML
 * at each request, so a change shows on the next one. PDF replies are found by the name that
 * follows the media prefix, so a row's default link works only once set_pdf has received the
 * matching name.
 */
#include "peers/supaip_peer.hpp"

#include <algorithm>

namespace ventrel_test {

struct SupAipPeer::State {
    mutable std::mutex mutex;
    std::vector<SupAipRow> rows;
    // When empty, the list page is built from the rows.
    std::optional<PeerReply> list_reply;
    std::map<std::string, PeerReply> pdfs;
    std::string base_url;
};

namespace {

constexpr std::string_view MEDIA_PREFIX = "/media/supaip/";

// The row's fields are inserted without escaping, so they may carry markup and must already be
// valid HTML.
std::string row_html(const SupAipRow& row, const std::string& base_url) {
    std::string href = row.href;
    if (href.empty()) {
        // The default link comes from the number: "208/26" leads to "208-26.pdf", the name to give
        // to set_pdf.
        std::string name = row.number_html;
        std::replace(name.begin(), name.end(), '/', '-');
        href = base_url + std::string(MEDIA_PREFIX) + name + ".pdf";
    }
    const std::string dates =
        row.dates_html.empty() ? supaip_dates_cell("12/02/2025", "28/03/2025", false, true, false) : row.dates_html;
    return "<tr class=\"" + row.row_class +
           "\">\n"
           "  <td class=\"td_numero\"><a class=\"lien_sup_aip\" target=\"_blank\" href=\"" +
           href + "\"><b>" + row.number_html +
           "</b></a></td>\n"
           "  <td class=\"td_titre\"><span>" +
           row.title_html +
           "</span></td>\n"
           "  <td class=\"td_date_ligne_document\">" +
           dates + "</td>\n</tr>\n";
}

}  // namespace

std::string supaip_dates_cell(const std::string& from, const std::string& to, bool ifr, bool vfr, bool airac) {
    return "Valide du <strong class=\"date\">" + from + "</strong>\n    au <strong>" + to +
           "</strong><br>\n"
           "    <label>IFR <input type=\"checkbox\" name=\"IFR\" " +
           std::string(ifr ? "checked " : "") +
           "disabled></label>\n"
           "    <label>VFR <input type=\"checkbox\" name=\"VFR\"" +
           std::string(vfr ? " checked=\"checked\"" : "") +
           " disabled></label>\n"
           "    <label>AIRAC <input name=\"AIRAC\" type=\"checkbox\" disabled value=\"1\"" +
           std::string(airac ? " checked" : "") + "></label>";
}

TestCertificate localhost_peer_certificate() {
    return test_authority().issue("localhost", {"DNS:localhost", "IP:127.0.0.1"});
}

// The handler copies state_, so that member must be initialised before peer_; the order of
// declaration in the class ensures it.
SupAipPeer::SupAipPeer()
    : state_(std::make_shared<State>()),
      peer_(
          [state = state_](const PeerRequest& request) {
              std::lock_guard guard(state->mutex);
              if (request.target == SUPAIP_LIST_TARGET) {
                  // An imposed reply hides the rows without erasing them; they return once it is
                  // set back to nullopt.
                  if (state->list_reply) return *state->list_reply;
                  std::string page =
                      "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>SUP AIP en "
                      "vigueur</title></head>\n<body><table class=\"liste_documents\">\n<thead><tr><th>N°</th>"
                      "<th>Objet</th><th>Validité</th></tr></thead>\n<tbody>\n";
                  for (const auto& row : state->rows) page += row_html(row, state->base_url);
                  page += "</tbody></table></body></html>\n";
                  return PeerReply(200, page, {{"Content-Type", "text/html; charset=utf-8"}});
              }
              if (request.target.starts_with(MEDIA_PREFIX)) {
                  // The rest of the target must equal the stored name, so one with a query string
                  // falls through to the 404.
                  const auto found = state->pdfs.find(request.target.substr(MEDIA_PREFIX.size()));
                  if (found != state->pdfs.end()) return found->second;
              }
              return PeerReply(404, "<html><body>Page introuvable</body></html>",
                               {{"Content-Type", "text/html; charset=utf-8"}});
          },
          localhost_peer_certificate()) {
    // Known only once the peer exists; default row links are built on it.
    state_->base_url = peer_.base_url();
}

void SupAipPeer::add_row(SupAipRow row) {
    std::lock_guard guard(state_->mutex);
    state_->rows.push_back(std::move(row));
}

void SupAipPeer::set_rows(std::vector<SupAipRow> rows) {
    std::lock_guard guard(state_->mutex);
    state_->rows = std::move(rows);
}

void SupAipPeer::set_list_reply(std::optional<PeerReply> reply) {
    std::lock_guard guard(state_->mutex);
    state_->list_reply = std::move(reply);
}

// A second reply for the same name replaces the first, where a plain insert would keep the old
// one.
void SupAipPeer::set_pdf(const std::string& name, PeerReply reply) {
    std::lock_guard guard(state_->mutex);
    state_->pdfs.insert_or_assign(name, std::move(reply));
}

// Counts exact matches of the target, so the same path with a query string is left out.
std::size_t SupAipPeer::list_requests() const {
    const auto all = peer_.requests();
    return static_cast<std::size_t>(
        std::ranges::count_if(all, [](const PeerRequest& r) { return r.target == SUPAIP_LIST_TARGET; }));
}

// Takes the same name as set_pdf, extension included.
std::size_t SupAipPeer::pdf_requests(const std::string& name) const {
    const auto all = peer_.requests();
    const std::string target = std::string(MEDIA_PREFIX) + name;
    return static_cast<std::size_t>(std::ranges::count_if(all, [&](const PeerRequest& r) { return r.target == target; }));
}

// Joins the rows alone, without the table and document around them, and does not look at an
// imposed list reply.
std::string SupAipPeer::list_page() const {
    std::lock_guard guard(state_->mutex);
    std::string page;
    for (const auto& row : state_->rows) page += row_html(row, state_->base_url);
    return page;
}

}  // namespace ventrel_test

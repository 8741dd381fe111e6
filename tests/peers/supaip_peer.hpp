#pragma once

// Le site du SIA pour les SUP AIP : la page de liste des suppléments en vigueur
// (« /documents/supaip/aip/id/6 »), faite des lignes que lisent ses marqueurs, et les PDF qu'elle
// cite. En HTTPS avec l'autorité des tests. Lignes et réponses peuvent changer en cours d'essai.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/upstream_peer.hpp"

namespace ventrel_test {

inline constexpr const char* SUPAIP_LIST_TARGET = "/documents/supaip/aip/id/6";

// Une ligne de la liste, dans la forme du site.
struct SupAipRow {
    std::string number_html = "123/25";  // contenu de <b>
    std::string href;                    // vide : le PDF « /media/supaip/{seq}-{an}.pdf » du pair
    std::string title_html = "Zone réglementée temporaire";
    std::string dates_html;  // contenu de la cellule des dates ; vide : dates et cases par défaut
    std::string row_class = "tr_ligne_document";
};

// Une ligne type de ce numéro (« 124/25 »), vers ce lien (vide : le PDF du pair).
inline SupAipRow supaip_row(std::string number_html, std::string href = {}) {
    SupAipRow row;
    row.number_html = std::move(number_html);
    row.href = std::move(href);
    return row;
}

// La cellule des dates du site : « Valide du <strong>…</strong> au <strong>…</strong> » et les
// trois cases, « checked » à des places diverses parmi les attributs.
std::string supaip_dates_cell(const std::string& from, const std::string& to, bool ifr, bool vfr, bool airac);

class SupAipPeer {
public:
    SupAipPeer();

    std::string base_url() const { return peer_.base_url(); }
    // « {base}/media/supaip/{nom} » : l'adresse d'un PDF servi par le pair.
    std::string pdf_url(const std::string& name) const { return base_url() + "/media/supaip/" + name; }

    void add_row(SupAipRow row);
    void set_rows(std::vector<SupAipRow> rows);
    // Réponse imposée à la page de liste (statut d'erreur, page étrangère) ; nullopt : la page.
    void set_list_reply(std::optional<PeerReply> reply);
    // Réponse à « /media/supaip/{nom} ».
    void set_pdf(const std::string& name, PeerReply reply);

    std::vector<PeerRequest> requests() const { return peer_.requests(); }
    std::size_t list_requests() const;
    std::size_t pdf_requests(const std::string& name) const;

    // Le HTML de la page de liste tel qu'il est servi.
    std::string list_page() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    UpstreamPeer peer_;
};

// Certificat de « localhost » et 127.0.0.1 signé par l'autorité des tests.
TestCertificate localhost_peer_certificate();

}  // namespace ventrel_test

#pragma once

// Pair de boucle locale qui tient lieu de SOFIA et de l'eAIP, en HTTPS avec l'autorité des
// tests : pages de formulaire qui posent un cookie de session, enregistrement de la préparation,
// exposés dans l'élément « Message » (JSON échappé en HTML), lien de l'Atlas VAC et cartes PDF.
// Joint par « localhost » (SOFIA) et « 127.0.0.1 » (eAIP) sur le même port.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "peers/upstream_peer.hpp"

namespace ventrel_test {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

struct SofiaRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // dans l'ordre reçu, noms en minuscules
    std::string body;
    FormPairs fields;  // corps de formulaire décodé, dans l'ordre

    std::string header(const std::string& lower_name) const;
    // Les noms des en-têtes dans l'ordre, sans ceux que le client ajoute de lui-même.
    std::vector<std::string> own_header_names() const;
};

// Octets d'un fichier des fixtures des pairs (tests/peers/fixtures).
std::string peer_fixture(const std::string& name);

// Le JSON échappé comme SOFIA le met dans sa page.
std::string html_escaped(const std::string& text);

class SofiaPeer {
public:
    SofiaPeer();

    std::string base_url() const;       // SOFIA : https://localhost:port
    std::string eaip_base_url() const;  // eAIP : https://127.0.0.1:port
    // La base du cycle publié, telle que le lien de l'Atlas VAC la donne.
    std::string current_cycle_base() const;

    // Nouveau cycle : le lien change et les cartes de l'ancien répondent 404.
    void change_cycle();
    // Aiguillages des cas d'échec.
    struct Switches {
        bool withhold_cookie = false;        // page du formulaire sans Set-Cookie
        bool refuse_save = false;            // enregistrement refusé (500 avec message)
        bool refuse_bulletin = false;        // exposé refusé (500 avec message)
        bool without_message = false;        // pages d'exposé et de lien sans élément Message
        std::optional<std::string> link_message = std::nullopt;  // message du lien de l'Atlas VAC imposé
        std::optional<std::string> chart_body = std::nullopt;  // octets de carte imposés
        // Cartes servies, par code OACI ; nullopt : LFBO et LFPG, toutes deux `chart_pdf()`.
        std::optional<std::map<std::string, std::string>> charts = std::nullopt;
        std::optional<unsigned> chart_status = std::nullopt;  // statut imposé aux cartes
        std::optional<std::string> redirect_posts = std::nullopt;   // POST /sofia : 302 vers cette adresse
        std::optional<std::string> redirect_charts = std::nullopt;  // cartes : 302 vers cette adresse
        std::optional<std::string> route_bulletin = std::nullopt;   // exposé de route servi à la place de la fixture
    };
    void set(Switches switches);

    std::vector<SofiaRequest> requests() const;
    void clear_requests();

    // GET de cette cible : les champs de la dernière demande d'exposé de route, en JSON
    // [[nom, valeur], …] dans l'ordre reçu ([] sans demande) ; un essai hors du processus du pair
    // (bout en bout) y lit ce que SOFIA a reçu.
    static constexpr const char* LAST_ROUTE_REQUEST_TARGET = "/peer/last-narrow-route";

    // Les deux exposés servis, tels quels.
    static std::string aero_bulletin();
    static std::string route_bulletin();
    static std::string chart_pdf();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<UpstreamPeer> peer_;
};

}  // namespace ventrel_test

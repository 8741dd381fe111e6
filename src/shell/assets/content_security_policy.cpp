/*
 * Builds the Content-Security-Policy of an HTML document and writes the matching nonces into its
 * body. A base list of directives is made anew for each call; the script pass and then the style
 * pass replace their placeholders and add the nonces drawn to their own directive. The list
 * becomes text last, once both passes have completed it. Body and policy belong together: a nonce
 * from one response matches nothing in another.
 */
#include "shell/assets/content_security_policy.hpp"

#include "app_context/app_origin.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ventrel_lib::shell {

namespace {

constexpr const char* SELF = "'self'";
const std::string LOOPBACK_TILE_SERVER(app_context::LOOPBACK_ORIGIN);
// Transport HTTP du pont de commandes de la coquille, à côté de « ipc: ».
constexpr const char* IPC_HTTP_ORIGIN = "http://ipc.localhost";
// Les quatre services que la page joint sans passer par le back-end.
constexpr const char* SATELLITE_TILES_ORIGIN = "https://server.arcgisonline.com";
constexpr const char* OVERPASS_ORIGIN = "https://overpass-api.de";
constexpr const char* OPENAIP_EXPORT_ORIGIN = "https://storage.googleapis.com";
constexpr const char* DISTRIBUTION_ORIGIN = "https://dist.ventrel.fr";

struct Directive {
    std::string_view name;
    std::vector<std::string> sources;
};

// Returned by value because police() appends to it for one document. Under the CSP standard
// 'unsafe-inline' counts only while its directive holds no nonce or hash: a document without a
// style placeholder keeps its inline styles, one with a placeholder admits only those that carry a
// nonce.
std::vector<Directive> base_directives() {
    return {
        {"default-src", {SELF}},
        {"base-uri", {SELF}},
        {"script-src", {SELF}},
        {"style-src", {SELF, "'unsafe-inline'"}},
        {"font-src", {SELF}},
        {"img-src", {SELF, "data:", "blob:", LOOPBACK_TILE_SERVER, SATELLITE_TILES_ORIGIN}},
        {"connect-src",
         {SELF, "ipc:", IPC_HTTP_ORIGIN, "blob:", "data:", LOOPBACK_TILE_SERVER, SATELLITE_TILES_ORIGIN,
          OVERPASS_ORIGIN, OPENAIP_EXPORT_ORIGIN, DISTRIBUTION_ORIGIN}},
        {"worker-src", {SELF, "blob:"}},
        {"child-src", {SELF, "blob:"}},
        {"frame-src", {SELF, "blob:", LOOPBACK_TILE_SERVER}},
        {"frame-ancestors", {SELF}},
        {"form-action", {"'none'"}},
        {"object-src", {"'none'"}},
    };
}

Result<std::string> fresh_nonce() {
    std::uint64_t number = 0;
    // RAND_bytes() reports success with 1 alone; on any other result the number must not be used
    // as a nonce.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&number), sizeof number) != 1) {
        return fail("tirage d'un nonce impossible");
    }
    return std::to_string(number);
}

// Un nonce par occurrence : deux éléments d'un même document ne partagent jamais le leur.
Result<std::vector<std::string>> substitute_nonces(std::string& body, std::string_view placeholder) {
    std::vector<std::string> nonces;
    // The search resumes after the inserted text, so that text is not scanned again. With a
    // placeholder at 100 and a nonce of 20 digits, the next search starts at 120.
    for (auto at = body.find(placeholder); at != std::string::npos; at = body.find(placeholder, at)) {
        auto nonce = fresh_nonce();
        // The body may be half replaced at this point; police_document() then returns the failure
        // and drops it.
        if (!nonce) return nonce.failure();
        body.replace(at, placeholder.size(), *nonce);
        at += nonce->size();
        nonces.push_back(std::move(nonce).value());
    }
    return nonces;
}

// script-src et style-src portent déjà 'self' : nonces et empreintes s'ajoutent à la suite.
Status police(std::string& body, std::vector<Directive>& directives, std::string_view name,
              std::string_view placeholder, std::span<const std::string_view> hashes) {
    auto nonces = substitute_nonces(body, placeholder);
    if (!nonces) return nonces.failure();
    // The name must be one that base_directives() lists, as the search result is dereferenced
    // directly.
    auto& sources = std::ranges::find(directives, name, &Directive::name)->sources;
    for (const auto& nonce : *nonces) sources.push_back("'nonce-" + nonce + "'");
    sources.insert(sources.end(), hashes.begin(), hashes.end());
    return success();
}

std::string serialised(const std::vector<Directive>& directives) {
    std::string header;
    for (const auto& directive : directives) {
        // The separator goes before each directive but the first, giving "default-src 'self';
        // base-uri 'self'" with nothing trailing.
        if (!header.empty()) header += "; ";
        header += directive.name;
        for (const auto& source : directive.sources) header += " " + source;
    }
    return header;
}

}  // namespace

Result<PolicedDocument> police_document(std::string_view html, std::span<const std::string_view> script_hashes) {
    PolicedDocument document{std::string(html), {}};
    auto directives = base_directives();
    // Aucun document n'a de liste d'empreintes propre (pas de script en ligne à admettre) :
    // la liste globale suffit.
    if (auto scripts = police(document.body, directives, "script-src", SCRIPT_NONCE_PLACEHOLDER, script_hashes);
        !scripts) {
        return scripts.failure();
    }
    if (auto styles = police(document.body, directives, "style-src", STYLE_NONCE_PLACEHOLDER, {}); !styles) {
        return styles.failure();
    }
    document.policy = serialised(directives);
    return document;
}

}  // namespace ventrel_lib::shell

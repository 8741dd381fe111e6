#include "pdf_staging/staging_route.hpp"

#include <string>

#include "loopback/loopback_constants.hpp"
#include "loopback/replies.hpp"
#include "pdf_staging/pdf_staging_constants.hpp"

namespace ventrel_lib::pdf_staging {

namespace {

constexpr std::string_view JSON_CONTENT_TYPE = "application/json";

// Plus de quatre octets et l'en-tête « %PDF- » : « %PDF- » seul passe, « %PDF » non.
bool looks_like_pdf(std::string_view body) { return body.size() > 4 && body.starts_with(PDF_MAGIC); }

// Le magasin par valeur : la trame de la coroutine le garde, pas la lambda qui l'appelle.
runtime::Task<loopback::Response> stage_posted_pdf(const loopback::RouteRequest& request,
                                                   std::shared_ptr<PdfStagingStore> store) {
    if (!looks_like_pdf(request.body)) {
        co_return loopback::cross_origin_reply(loopback::HttpStatus::bad_request, loopback::TEXT_PLAIN_UTF8,
                                               std::string(PDF_EXPECTED));
    }
    // Le corps lu par la connexion passe dans la file sans copie.
    const std::uint64_t id = stage(*store, std::move(request.body));
    co_return loopback::cross_origin_reply(loopback::HttpStatus::ok, JSON_CONTENT_TYPE,
                                           "{\"id\":" + std::to_string(id) + "}");
}

}  // namespace

loopback::Handler pdf_staging_handler(std::shared_ptr<PdfStagingStore> store) {
    return [store = std::move(store)](const loopback::RouteRequest& request) { return stage_posted_pdf(request, store); };
}

runtime::Task<loopback::Response> pdf_staging_preflight(const loopback::RouteRequest&) {
    loopback::Response response = loopback::empty_reply(loopback::HttpStatus::no_content);
    response.set(loopback::bhttp::field::access_control_allow_origin, "*");
    response.set(loopback::bhttp::field::access_control_allow_methods, "POST, OPTIONS");
    response.set(loopback::bhttp::field::access_control_allow_headers, "Content-Type");
    response.set(loopback::bhttp::field::access_control_max_age, "86400");
    co_return response;
}

}  // namespace ventrel_lib::pdf_staging

/*
 * Answers two routes about one supplement: its fields plus extracted text as JSON, or the PDF
 * itself. Both look the item up by year and number first, and go on to the document only when it
 * is found. A failed lookup keeps the status chosen by the service, while a failed download or
 * extraction is logged with the PDF address and answered as 502. Each handler holds a shared_ptr
 * to the service, so the service and its caches live as long as the handler.
 */
#include "sia/supaip_routes.hpp"

#include <cstdio>
#include <iostream>

#include "common/ascii_case.hpp"
#include "common/utf8.hpp"
#include "http/url_text.hpp"
#include "loopback/cross_origin.hpp"
#include "loopback/replies.hpp"
#include "sia/sia_common.hpp"

namespace ventrel_lib::sia {

namespace {

using loopback::HttpStatus;
using loopback::Response;
using loopback::RouteRequest;

constexpr std::string_view PDF_TYPE = "application/pdf";

// Number 7 of 2025 gives "SUP-AIP-007-25.pdf". Even a ten-digit number fits well within the 64
// bytes.
std::string pdf_file_name(const SupAipItem& item) {
    char name[64];
    std::snprintf(name, sizeof name, "SUP-AIP-%03u-%02u.pdf", item.seq, item.year % 100);
    return name;
}

runtime::Task<Response> answer_document(const RouteRequest& request, std::shared_ptr<SupAipService> service) {
    // Captures numériques : le routeur a déjà refusé en 400 un segment qui ne se lit pas.
    auto item = co_await service->lookup_supaip(request.numbers.at(0), request.numbers.at(1));
    if (!item) co_return error_response(item.error().status, item.error().message);
    auto text = co_await service->document_text(*item);
    if (!text) {
        std::cerr << "[sia supaip] " << item->url << " → " << text.error() << std::endl;
        co_return error_response(HttpStatus::bad_gateway, text.error());
    }
    auto body = supaip_item_json(*item);
    // dump() throws on invalid UTF-8, so the extracted text is repaired before it enters the body.
    body["text"] = repair_utf8(*text);
    co_return loopback::cross_origin_reply(HttpStatus::ok, JSON_UTF8, body.dump());
}

runtime::Task<Response> answer_pdf(const RouteRequest& request, std::shared_ptr<SupAipService> service) {
    // Capture 0 is the year and capture 1 the number, the order lookup_supaip expects.
    auto item = co_await service->lookup_supaip(request.numbers.at(0), request.numbers.at(1));
    if (!item) co_return error_response(item.error().status, item.error().message);
    auto pdf = co_await service->download_supaip_pdf(item->url);
    if (!pdf) {
        std::cerr << "[sia supaip-pdf] " << item->url << " → " << pdf.error() << std::endl;
        co_return error_response(HttpStatus::bad_gateway, pdf.error());
    }
    // Only the PDF bytes are moved away; the item is still needed for the file name below.
    Response response = loopback::cross_origin_reply(HttpStatus::ok, PDF_TYPE, std::move(*pdf));
    response.set(loopback::bhttp::field::content_disposition, "inline; filename=\"" + pdf_file_name(*item) + "\"");
    co_return response;
}

}  // namespace

std::shared_ptr<SupAipService> supaip_service(const std::string& supaip_base_url,
                                              const std::vector<std::string>& sia_base_urls,
                                              std::shared_ptr<const http::HttpClient> client) {
    SupAipSettings settings;
    settings.base_url = supaip_base_url;
    settings.document_hosts = sia_hosts(sia_base_urls);
    settings.client = std::move(client);
    return std::make_shared<SupAipService>(std::move(settings));
}

loopback::Handler supaip_document_handler(std::shared_ptr<SupAipService> service) {
    // The service is passed by value, so the coroutine keeps its own reference across its
    // suspensions.
    return [service](const RouteRequest& request) { return answer_document(request, service); };
}

loopback::Handler supaip_pdf_handler(std::shared_ptr<SupAipService> service) {
    return [service](const RouteRequest& request) { return answer_pdf(request, service); };
}

}  // namespace ventrel_lib::sia

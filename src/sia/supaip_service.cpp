/*
 * Finds a supplement in the list read from the SIA site, then fetches its PDF and extracts the
 * text. A lookup works on a copy of the cached list and fetches the page when that copy is
 * missing, expired or possibly outdated; the item found supplies the address used for the PDF.
 * List and texts are cached under separate mutexes, and neither lock is held across a co_await, so
 * a slow request never blocks readers of the cache. Failures are not cached and leave earlier
 * entries in place.
 */
#include "sia/supaip_service.hpp"

#include <algorithm>
#include <iterator>

#include "common/ascii_case.hpp"
#include "http/response_text.hpp"
#include "http/status_text.hpp"
#include "http/url_text.hpp"
#include "runtime/runtime.hpp"
#include "sia/sia_common.hpp"
#include "sia/supaip_constants.hpp"

namespace ventrel_lib::sia {

namespace {

using loopback::HttpStatus;

// List failures use this status, so the route can tell them from a supplement that is merely
// absent (404).
Failure<SupAipFailure> bad_gateway(std::string message) {
    return fail_with(SupAipFailure{HttpStatus::bad_gateway, std::move(message)});
}

// « HTTP 500 Internal Server Error » sans son préfixe : le code et la phrase.
std::string status_words(unsigned status) { return http::http_status_text(status).substr(5); }

// The pointer aims into the given vector and is valid only while that vector lives unchanged;
// callers copy the item out at once. Null means no match.
const SupAipItem* find_item(const std::vector<SupAipItem>& items, std::uint32_t year, std::uint32_t seq) {
    const auto found =
        std::ranges::find_if(items, [&](const SupAipItem& item) { return item.year == year && item.seq == seq; });
    return found == items.end() ? nullptr : &*found;
}

}  // namespace

runtime::Task<Result<std::vector<SupAipItem>, SupAipFailure>> SupAipService::fetch_list() {
    {
        std::lock_guard guard(list_mutex_);
        // Noted before the request leaves, so an attempt that is still running or that fails also
        // counts towards the interval checked in lookup_supaip.
        last_list_attempt_ = settings_.now();
    }
    http::HttpRequest request;
    request.url = settings_.base_url + std::string(SUPAIP_LIST_PATH);
    request.max_body_bytes = MAX_SUPAIP_LIST_BYTES;
    follow_only_sia(request, settings_.document_hosts);
    auto response = co_await client().send(std::move(request));
    if (!response) {
        const auto& error = response.error();
        if (error.kind == http::TransportFailure::Read) co_return bad_gateway("Liste des SUP AIP : " + error.description);
        co_return bad_gateway("Site du SIA injoignable : " + error.description);
    }
    if (!response->is_success()) co_return bad_gateway("Liste des SUP AIP : HTTP " + status_words(response->status));

    const std::string page = http::decode_response_text(response->body, response->content_type);
    std::vector<SupAipItem> items;
    // Un lien vers un autre hôte que ceux du SIA n'est pas suivi : la ligne est écartée.
    std::ranges::copy_if(parse_list_page(page), std::back_inserter(items),
                         [&](const SupAipItem& item) { return is_sia_address(item.url, settings_.document_hosts); });
    // A page without any usable row is treated as a failure, not as an empty list. Returning here
    // keeps it from replacing the cached list.
    if (items.empty()) {
        co_return bad_gateway("Liste des SUP AIP illisible : la structure de la page du SIA a peut-être changé.");
    }
    std::lock_guard guard(list_mutex_);
    list_cache_ = ListEntry{settings_.now(), items};
    co_return items;
}

runtime::Task<Result<SupAipItem, SupAipFailure>> SupAipService::lookup_supaip(std::uint32_t year, std::uint32_t seq) {
    // Done before any search because the items carry full years: 25 becomes 2025.
    year = full_supaip_year(year);
    std::optional<std::vector<SupAipItem>> items;
    bool may_refresh = false;
    {
        std::lock_guard guard(list_mutex_);
        const auto now = settings_.now();
        if (list_cache_ && now - list_cache_->fetched_at < LIST_CACHE_TTL) {
            // Copied under the lock, so the search below stays valid even if another request
            // replaces the cached list meanwhile.
            items = list_cache_->items;
            // Une liste encore fraîche peut ignorer un supplément publié depuis : relue une fois,
            // au plus chaque minute (essais manqués compris).
            may_refresh = now - list_cache_->fetched_at >= LIST_REFRESH_FOR_MISSING_INTERVAL &&
                          (!last_list_attempt_ || now - *last_list_attempt_ >= LIST_REFRESH_FOR_MISSING_INTERVAL);
        }
    }
    // An expired list is not used as a fallback: if the fetch fails, its failure is the answer.
    // After a successful fetch may_refresh is still false, so a missing number does not trigger a
    // second request.
    if (!items) {
        auto fetched = co_await fetch_list();
        if (!fetched) co_return std::move(fetched).failure();
        items = std::move(*fetched);
    }
    if (const auto* item = find_item(*items, year, seq)) co_return *item;
    if (may_refresh) {
        auto fetched = co_await fetch_list();
        // When the second reading fails, absence is not confirmed, so the caller gets that failure
        // rather than a 404.
        if (!fetched) co_return std::move(fetched).failure();
        if (const auto* item = find_item(*fetched, year, seq)) co_return *item;
    }
    co_return fail_with(SupAipFailure{HttpStatus::not_found, "SUP AIP " + supaip_number(seq, year) +
                                                                 " absent de la liste en vigueur du SIA."});
}

runtime::Task<Result<std::string>> SupAipService::download_supaip_pdf(const std::string& url) {
    http::HttpRequest request;
    request.url = url;
    // Limite vérifiée pendant la lecture : le transfert s'arrête dès qu'elle est dépassée.
    request.max_body_bytes = MAX_SUPAIP_PDF_BYTES;
    follow_only_sia(request, settings_.document_hosts);
    auto response = co_await client().send(std::move(request));
    if (!response) {
        const auto& error = response.error();
        // Tested before the kind of error, so that exceeding the limit gets its own message
        // whatever kind the client reports.
        if (error.body_too_large) co_return fail("SUP AIP trop volumineux pour être analysé.");
        if (error.kind == http::TransportFailure::Read) co_return fail("SUP AIP : " + error.description);
        co_return fail("Site du SIA injoignable : " + error.description);
    }
    if (!response->is_success()) co_return fail("SUP AIP indisponible (HTTP " + status_words(response->status) + ").");
    if (response->body.size() > MAX_SUPAIP_PDF_BYTES) co_return fail("SUP AIP trop volumineux pour être analysé.");
    // A success status does not prove the content: an HTML page sent with status 200 stops here
    // instead of reaching the extractor.
    if (!response->body.starts_with("%PDF")) co_return fail("Le SIA n'a pas renvoyé un document PDF.");
    co_return std::move(response->body);
}

// The cache key is the PDF address. Two simultaneous requests for an uncached document may both
// download it, and the later one to finish sets the entry.
runtime::Task<Result<std::string>> SupAipService::document_text(const SupAipItem& item) {
    {
        std::lock_guard guard(text_mutex_);
        const auto found = text_cache_.find(item.url);
        if (found != text_cache_.end() && settings_.now() - found->second.extracted_at < TEXT_CACHE_TTL) {
            co_return found->second.text;
        }
    }
    auto pdf = co_await download_supaip_pdf(item.url);
    if (!pdf) co_return std::move(pdf).failure();
    // Lambda nommée avant co_await, comme ailleurs : GCC 12 détruit deux fois les captures d'une
    // lambda temporaire dans l'expression attendue.
    auto extract = [bytes = std::move(*pdf), program = settings_.pdf_text_program,
                    limits = settings_.pdf_text_limits]() -> Result<Result<std::string>> {
        // Uses only what the lambda captured, so the blocking thread does not depend on the
        // coroutine's locals or on the service's settings.
        return extract_pdf_text(bytes, program, limits);
    };
    auto extracted = co_await runtime::run_blocking(std::move(extract));
    // Two levels of result: the outer one says whether the blocking job ran to its end, the inner
    // one whether the extraction succeeded.
    if (!extracted) co_return fail("Lecture du PDF interrompue : " + extracted.error());
    if (!*extracted) co_return std::move(*extracted).failure();
    std::string text = std::move(extracted->value());
    std::lock_guard guard(text_mutex_);
    // A plain insert would leave an expired entry with the same address in place; this replaces
    // its text and its time.
    text_cache_.insert_or_assign(item.url, TextEntry{settings_.now(), text});
    co_return text;
}

}  // namespace ventrel_lib::sia

/*
 * Plays an S3-style bucket for tests: contents are files in the folder of objects, while listing
 * requests are answered here with paged XML. Tests first shape the listing, its page size and the
 * pages that fail or carry another body. Each request then finds its page from its continuation
 * token and reads that state under mutex_. The listing queries received can be read back
 * afterwards, raw or split into pairs.
 */
#include "peers/bucket_peer.hpp"

#include <fstream>

#include "common/percent_decoding.hpp"

namespace ventrel_test {

namespace {

// Décodage d'un formulaire, comme le seau : « + » y vaut une espace.
std::string form_decoded(std::string_view text) {
    // Plus signs are replaced before percent decoding; the other way round, a "%2B" decoded to "+"
    // would end up as a space.
    std::string plain(text);
    for (char& c : plain) {
        if (c == '+') c = ' ';
    }
    return ventrel_lib::percent_decoded(plain);
}

// Cuts on "&" and on the first "=" before decoding, so coded separators stay inside their value.
// "a=1&b" gives a with "1" and b with an empty value; repeated names are all kept.
std::multimap<std::string, std::string> query_pairs(std::string_view query) {
    std::multimap<std::string, std::string> pairs;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto equal = pair.find('=');
        pairs.emplace(form_decoded(pair.substr(0, equal)),
                      equal == pair.npos ? std::string() : form_decoded(pair.substr(equal + 1)));
        if (amp == query.npos) break;
        query.remove_prefix(amp + 1);
    }
    return pairs;
}

}  // namespace

std::string xml_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// The handler captures this, so the peer must stay at the same address while objects can call it.
BucketPeer::BucketPeer(std::filesystem::path folder) : objects(std::move(folder), "/openaip-system-exports") {
    std::filesystem::create_directories(objects.folder());
    objects.on_listing([this](const DistributionRequest& request) { return listing(request); });
}

// With listed false, the file exists but the listing does not show it. The stream closes at the
// end of its statement, so the content is written before the key is listed.
void BucketPeer::put(const std::string& key, const std::string& content, bool listed) {
    std::ofstream(objects.folder() / key, std::ios::binary | std::ios::trunc) << content;
    if (listed) list({key, std::to_string(content.size())});
}

// Needs no file: the listing can announce a key or a size that the folder does not match.
void BucketPeer::list(ListedObject object) {
    std::lock_guard guard(mutex_);
    listed_.push_back(std::move(object));
}

void BucketPeer::set_page_size(std::size_t keys) {
    std::lock_guard guard(mutex_);
    page_size_ = keys;
}

// Pages count from 0, the one asked for without a token. A failure set here wins over a replaced
// body for the same page.
void BucketPeer::fail_page(std::size_t page, unsigned status) {
    std::lock_guard guard(mutex_);
    failed_pages_[page] = status;
}

void BucketPeer::replace_page(std::size_t page, std::string body) {
    std::lock_guard guard(mutex_);
    replaced_pages_[page] = std::move(body);
}

// Caractères que le client doit coder dans la requête.
std::string BucketPeer::token_for(std::size_t page) { return "p" + std::to_string(page) + "/+=&?"; }

PeerReply BucketPeer::listing(const DistributionRequest& request) {
    const auto pairs = query_pairs(request.query);
    std::lock_guard guard(mutex_);
    std::size_t page = 0;
    if (const auto token = pairs.find("continuation-token"); token != pairs.end()) {
        // Tokens are compared, not parsed. Only pages 1 to the number of listed objects are known:
        // with three objects, the token of page 4 gets the 400, even if that page was replaced.
        for (std::size_t p = 1; p <= listed_.size() && page == 0; ++p) {
            if (token_for(p) == token->second) page = p;
        }
        if (page == 0) return {400, "<Error><Code>InvalidArgument</Code></Error>"};
    }
    if (auto failed = failed_pages_.find(page); failed != failed_pages_.end()) return {failed->second, "<Error/>"};
    if (auto replaced = replaced_pages_.find(page); replaced != replaced_pages_.end()) return {200, replaced->second};
    const std::size_t first = page * page_size_;
    // With five objects and pages of two, page 1 starts at 2 and is truncated as 4 < 5; page 2
    // starts at 4 and is the last. Four objects give exactly two pages, with no empty third.
    const bool truncated = first + page_size_ < listed_.size();
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                       "<Name>openaip-system-exports</Name><MaxKeys>1000</MaxKeys>";
    body += std::string("<IsTruncated>") + (truncated ? "true" : "false") + "</IsTruncated>";
    for (std::size_t i = first; i < listed_.size() && i < first + page_size_; ++i) {
        body += "<Contents><Key>" + xml_escaped(listed_[i].key) + "</Key><Size>" + listed_[i].size +
                "</Size><StorageClass>STANDARD</StorageClass></Contents>";
    }
    if (truncated) body += "<NextContinuationToken>" + xml_escaped(token_for(page + 1)) + "</NextContinuationToken>";
    body += "</ListBucketResult>";
    return {200, body};
}

std::vector<std::multimap<std::string, std::string>> BucketPeer::listing_requests() const {
    std::vector<std::multimap<std::string, std::string>> found;
    for (const auto& query : listing_queries()) found.push_back(query_pairs(query));
    return found;
}

std::vector<std::string> BucketPeer::listing_queries() const {
    std::vector<std::string> found;
    for (const auto& request : objects.requests()) {
        // An empty key marks a listing; requests for an object are left out.
        if (request.key.empty()) found.push_back(request.query);
    }
    return found;
}

}  // namespace ventrel_test

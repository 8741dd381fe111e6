/*
 * Gives libcurl's easy handles, header lists and share handles a single owner through unique_ptr,
 * whose deleters call the matching libcurl cleanup function when the owner goes away.
 */
#pragma once

// Poignées libcurl tenues par RAII.

#include <memory>

#include <curl/curl.h>

namespace ventrel_lib::http {

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct ShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;
using ShareHandle = std::unique_ptr<CURLSH, ShareCleanup>;

}  // namespace ventrel_lib::http

/*
 * Joins the numeric code to Beast's reason phrase; a code Beast does not know keeps only its
 * number, so 299 gives "HTTP 299".
 */
#include "http/status_text.hpp"

// Asio avant Beast : voir runtime/asio.hpp.
#include "runtime/asio.hpp"

#include <boost/beast/http/status.hpp>

namespace ventrel_lib::http {

std::string http_status_text(unsigned status) {
    std::string text = "HTTP " + std::to_string(status);
    const auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(status));
    if (reason != "<unknown-status>") text += " " + std::string(reason);
    return text;
}

}  // namespace ventrel_lib::http

#include "sia/sia_common.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "loopback/cross_origin.hpp"
#include "loopback/replies.hpp"

namespace ventrel_lib::sia {

void cors_json(loopback::Response& response) {
    for (const auto& [name, value] : loopback::cors_headers(JSON_UTF8)) response.set(name, value);
}

loopback::Response error_response(loopback::HttpStatus status, std::string_view message) {
    // Un message peut porter des octets du dehors : il est rendu UTF-8 valide avant la sérialisation.
    const nlohmann::json body = {{"error", repair_utf8(message)}};
    return loopback::cross_origin_reply(status, JSON_UTF8, body.dump());
}

}  // namespace ventrel_lib::sia

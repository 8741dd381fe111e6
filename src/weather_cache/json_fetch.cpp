/*
 * Downloads one JSON object into memory under a size cap, parses it, and passes the manifest on to
 * the service's size table. The sink applies the cap twice, to the announced length and to the
 * bytes received, and its flags are read once the request ends to choose the error. Parser
 * exceptions are turned into failed results like the other errors.
 */
#include "weather_cache/json_fetch.hpp"

#include <charconv>
#include <exception>

#include "http/status_text.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/weather_constants.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::weather_cache {

namespace {

// Garde le corps et dit laquelle des deux bornes l'a arrêté.
class CappedBody : public http::BodySink {
public:
    bool begin(unsigned, const http::ResponseHeaders& headers) override {
        if (const auto announced = http::header_value(headers, "content-length")) {
            std::uint64_t length = 0;
            const auto [end, error] = std::from_chars(announced->data(), announced->data() + announced->size(), length);
            // A length too big for 64 bits counts as too large; one that is not a plain number is
            // ignored and left to the check in write.
            if (error == std::errc::result_out_of_range ||
                (error == std::errc() && end == announced->data() + announced->size() && length > WEATHER_JSON_MAX_BYTES)) {
                announced_too_large = true;
                return false;
            }
        }
        return true;
    }
    bool write(std::string_view bytes) override {
        // Tested before appending, so body never grows past the cap.
        if (body.size() + bytes.size() > WEATHER_JSON_MAX_BYTES) {
            received_too_large = true;
            return false;
        }
        body.append(bytes);
        return true;
    }

    std::string body;
    bool announced_too_large = false;
    bool received_too_large = false;
};

}  // namespace

runtime::Task<Result<nlohmann::ordered_json>> fetch_weather_json(const WeatherService& service, std::string_view key) {
    auto url = weather_distribution_url(service.base_url, key);
    if (!url) co_return std::move(url).failure();
    // Shared with the request so the body and flags can still be read after send.
    auto sink = std::make_shared<CappedBody>();
    http::HttpRequest request;
    request.url = std::move(*url);
    request.headers = {{"Accept", "application/json"}};
    request.body_sink = sink;
    auto answer = co_await service.client().send(std::move(request));
    // The sink's flags are looked at before the transport error, so a refusal by size keeps its
    // own message whatever send returned.
    if (sink->announced_too_large) co_return fail("objet météo trop volumineux");
    if (sink->received_too_large) co_return fail("objet météo décompressé trop volumineux");
    if (!answer) {
        if (answer.error().kind == http::TransportFailure::Read) {
            co_return fail("lecture objet météo impossible: " + answer.error().description);
        }
        co_return fail("distribution météo inaccessible: " + answer.error().description);
    }
    if (!answer->is_success()) co_return fail("distribution météo " + http::http_status_text(answer->status));
    nlohmann::ordered_json parsed;
    try {
        parsed = nlohmann::ordered_json::parse(sink->body);
    } catch (const std::exception& error) {
        co_return fail(std::string("JSON météo invalide: ") + error.what());
    }
    // An empty base puts the key through the same function as the request URL, so the manifest is
    // recognised by its path form, not by the raw key.
    const auto trimmed = weather_distribution_url("", key);
    if (trimmed && *trimmed == std::string("/") + WEATHER_MANIFEST_KEY) service.manifest_sizes->remember(parsed);
    co_return parsed;
}

}  // namespace ventrel_lib::weather_cache

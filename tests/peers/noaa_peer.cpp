/*
 * Answers METAR and TAF requests with JSON reports computed from the clock and the station code,
 * with no stored data beyond the constant tables. UpstreamPeer hands each request to
 * State::answer(), which checks the route, method and query, then builds one item per station with
 * metar_item() or taf_item(). set() changes the switches under the mutex that answer() holds
 * throughout, so one reply is built from a single set of switches.
 */
#include "peers/noaa_peer.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "common/percent_decoding.hpp"

namespace ventrel_test {

namespace {

const std::vector<std::pair<std::string, std::string>> JSON = {{"Content-Type", "application/json"}};

// Textes fixes de quelques terrains : les exemples que les essais relisent mot à mot.
const std::map<std::string, std::string> FIXED_METAR_GROUPS = {
    {"LFMY", "AUTO 04003KT CAVOK 19/14 Q1020"},
    {"LFPG", "24015G28KT 200V280 0800 R27L/0600U -SHRA BKN008 OVC020CB M01/M03 Q0998 TEMPO 4000 RA"},
};

std::string two(int value) {
    const std::string digits = std::to_string(value);
    return digits.size() < 2 ? "0" + digits : digits;
}

// gmtime_r fills a local structure, so calls from several threads don't share a result buffer.
std::tm utc(long long seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    return parts;
}

std::string iso_time(long long seconds) {
    const std::tm parts = utc(seconds);
    return std::to_string(parts.tm_year + 1900) + "-" + two(parts.tm_mon + 1) + "-" + two(parts.tm_mday) + "T" +
           two(parts.tm_hour) + ":" + two(parts.tm_min) + ":" + two(parts.tm_sec) + ".000Z";
}

std::string day_hour_minute(long long seconds) {
    const std::tm parts = utc(seconds);
    return two(parts.tm_mday) + two(parts.tm_hour) + two(parts.tm_min) + "Z";
}

std::string day_hour(long long seconds) {
    const std::tm parts = utc(seconds);
    return two(parts.tm_mday) + two(parts.tm_hour);
}

// FNV-1a : la même station reçoit toujours la même catégorie.
unsigned code_hash(const std::string& icao) {
    unsigned hash = 2166136261u;
    // The cast keeps a negative char from being sign-extended into the hash, and unsigned overflow
    // simply wraps.
    for (const char c : icao) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

struct Conditions {
    const char* category;
    const char* groups;
    const char* forecast;
};

// Six sur dix en VFR, puis MVFR, IFR, LIFR.
const Conditions& conditions_of(const std::string& icao) {
    // The row is picked by hash modulo 10, so the modulus must follow the number of rows. Moving a
    // row changes the weather of the stations that fall on it. "{b}" marks where taf_item() puts
    // the period of a change; a row holds at most one, and with_period() replaces just the first.
    static const Conditions TABLE[] = {
        {"VFR", "24008KT 9999 FEW040 18/09 Q1018", "24010KT 9999 SCT040 BECMG {b} 27015G25KT"},
        {"VFR", "31012KT 280V340 CAVOK 21/08 Q1021", "31010KT CAVOK"},
        {"VFR", "VRB03KT 9999 SCT035 BKN080 16/11 Q1015 NOSIG", "VRB03KT 9999 SCT035 PROB30 TEMPO {b} 4000 SHRA"},
        {"VFR", "20006KT 9999 NSC 14/06 Q1024", "20006KT 9999 NSC"},
        {"VFR", "03010KT 9999 FEW030 SCT100 19/12 Q1012", "03010KT 9999 FEW030 TEMPO {b} 5000 -RA BKN014"},
        {"VFR", "27014KT 9999 BKN045 13/07 Q1009", "27014KT 9999 BKN045 BECMG {b} 29020G32KT"},
        {"MVFR", "22012KT 5000 -RA BR BKN025 OVC060 11/09 Q1006", "22012KT 6000 -RA BKN020 BECMG {b} 9999 SCT030"},
        {"MVFR", "18005KT 4500 BR SCT012 BKN028 09/08 Q1011", "18005KT 5000 BR BKN025"},
        {"IFR", "00000KT 2500 BR OVC007 08/07 Q1019", "VRB02KT 2000 BR OVC006 BECMG {b} 6000 BKN012"},
        {"LIFR", "VRB02KT 0300 R27/0450N FG VV002 06/06 Q1022", "VRB02KT 0400 FG VV002 TEMPO {b} 1500 BR OVC003"},
    };
    return TABLE[code_hash(icao) % 10];
}

std::string with_period(std::string text, const std::string& period) {
    if (const auto at = text.find("{b}"); at != std::string::npos) text.replace(at, 3, period);
    return text;
}

// « ids=LFPG,LFPO&format=json » → paires décodées.
std::map<std::string, std::string> query_of(const std::string& target) {
    std::map<std::string, std::string> query;
    const auto mark = target.find('?');
    if (mark == std::string::npos) return query;
    std::string_view rest = std::string_view(target).substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        const auto equals = pair.find('=');
        // Pairs are split before decoding, so an escaped "&" or "=" stays inside its value. A name
        // without "=" gets an empty value, and the last of several equal names wins.
        query[ventrel_lib::percent_decoded(std::string(pair.substr(0, equals)))] =
            equals == std::string_view::npos ? "" : ventrel_lib::percent_decoded(std::string(pair.substr(equals + 1)));
    }
    return query;
}

// Empty entries are dropped and duplicates kept: "LFPG,,LFPO," gives LFPG and LFPO, while a code
// asked twice gets two reports.
std::vector<std::string> split_ids(const std::string& text) {
    std::vector<std::string> ids;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string id = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!id.empty()) ids.push_back(id);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ids;
}

PeerReply error_reply(unsigned status, const std::string& text) {
    return PeerReply(status, nlohmann::json({{"status", "error"}, {"error", text}}).dump(), JSON);
}

long long now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct NoaaPeer::State {
    mutable std::mutex mutex;
    Switches switches;

    PeerReply answer(const PeerRequest& request) {
        std::lock_guard guard(mutex);
        const std::string path = request.target.substr(0, request.target.find('?'));
        const bool metar = path == "/api/data/metar";
        if (!metar && path != "/api/data/taf") return error_reply(404, "Not Found");
        if (request.method != "GET") return error_reply(405, "Method Not Allowed");
        // An imposed reply comes before the query checks, so it is served even when `ids` or
        // `format` is missing, but not on an unknown path or with a method other than GET.
        if (metar && switches.metar_reply) return *switches.metar_reply;
        if (!metar && switches.taf_reply) return *switches.taf_reply;
        const auto query = query_of(request.target);
        const auto format = query.find("format");
        if (format == query.end() || format->second != "json") return error_reply(400, "Invalid format");
        const auto ids = query.find("ids");
        if (ids == query.end() || ids->second.empty()) return error_reply(400, "Missing ids");

        // Read once, so all stations in a reply share the same instant even if the half hour turns
        // meanwhile.
        const long long now = now_seconds();
        nlohmann::json items = nlohmann::json::array();
        for (const std::string& id : split_ids(ids->second)) {
            // Applies to both routes, whereas without_taf leaves the station's METAR in place.
            if (switches.without_reports.contains(id)) continue;
            if (!metar && switches.without_taf.contains(id)) continue;
            items.push_back(metar ? metar_item(id, now) : taf_item(id, now));
        }
        if (items.empty()) return PeerReply(204);
        return PeerReply(200, items.dump(), JSON);
    }
};

// Depends only on the code and the given instant. At 10:47:12 UTC on the 5th, the observation is
// set to 10:30 and the text carries "051030Z".
nlohmann::json NoaaPeer::metar_item(const std::string& icao, long long now_s) {
    // Observation à l'heure ou à la demie passée, comme les METAR semi-horaires.
    const long long observed = now_s - now_s % 1800;
    const auto fixed = FIXED_METAR_GROUPS.find(icao);
    const Conditions& conditions = conditions_of(icao);
    const std::string groups = fixed != FIXED_METAR_GROUPS.end() ? fixed->second : conditions.groups;
    std::string category = conditions.category;
    // The table's category comes from the hash and need not match a fixed text, so each station in
    // FIXED_METAR_GROUPS needs its category here. LFPG's broken layer at 800 ft makes it IFR.
    if (icao == "LFMY") category = "VFR";
    if (icao == "LFPG") category = "IFR";
    return {{"icaoId", icao},
            {"receiptTime", iso_time(observed + 120)},
            {"obsTime", observed},
            {"reportTime", iso_time(observed)},
            {"metarType", "METAR"},
            {"rawOb", "METAR " + icao + " " + day_hour_minute(observed) + " " + groups},
            {"fltCat", category},
            {"name", icao + " (pair NOAA des essais)"}};
}

nlohmann::json NoaaPeer::taf_item(const std::string& icao, long long now_s) {
    // Émis à l'heure ronde d'un réseau de 6 h, valable 24 h à partir de l'heure suivante.
    const long long issued = now_s - now_s % 21600 - 1200;
    // With a request at 14:10 on the 5th, the 6-hour mark is 12:00 and `issued` is 11:40. Adding
    // the 1200 seconds back gives 12:00, so validity starts at 13:00 and the text reads "051140Z
    // 0513/0613". The change period runs from 3 to 6 hours after the start: "0516/0519".
    const long long from = issued + 1200 + 3600 - (issued + 1200) % 3600;
    const long long to = from + 24 * 3600;
    const std::string period = day_hour(from + 3 * 3600) + "/" + day_hour(from + 6 * 3600);
    const std::string forecast = with_period(conditions_of(icao).forecast, period);
    return {{"icaoId", icao},
            {"bulletinTime", iso_time(issued)},
            {"issueTime", iso_time(issued)},
            {"validTimeFrom", from},
            {"validTimeTo", to},
            {"rawTAF", "TAF " + icao + " " + day_hour_minute(issued) + " " + day_hour(from) + "/" + day_hour(to) + " " +
                           forecast},
            {"name", icao + " (pair NOAA des essais)"}};
}

NoaaPeer::NoaaPeer() : state_(std::make_shared<State>()) {
    // The handler holds its own shared_ptr, so State lives as long as the handler does, whatever
    // the order in which the members are destroyed. The certificate names localhost because
    // base_url() is used with that host, and clients check it.
    peer_ = std::make_unique<UpstreamPeer>([state = state_](const PeerRequest& request) { return state->answer(request); },
                                           test_authority().issue("localhost", {"DNS:localhost", "IP:127.0.0.1"}));
}

std::string NoaaPeer::base_url() const { return peer_->base_url() + "/api/data"; }

// Replaces the whole set: a switch left out returns to its default, and an empty Switches restores
// the normal replies.
void NoaaPeer::set(Switches switches) {
    std::lock_guard guard(state_->mutex);
    state_->switches = std::move(switches);
}

std::vector<PeerRequest> NoaaPeer::requests() const { return peer_->requests(); }

}  // namespace ventrel_test

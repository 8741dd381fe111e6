/*
 * Imitates an object store that answers byte ranges and can misbehave key by key. Tests fill a
 * shared State with objects, faults, a delay and a hook, and UpstreamPeer calls State::answer for
 * each request. The hook runs first and without the lock, then the reply is built under it, so an
 * object changed by the hook is already seen by the request that triggered it.
 */
#include "peers/weather_peer.hpp"

#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "common/percent_decoding.hpp"

namespace ventrel_test {

namespace {

constexpr std::string_view PREFIX = "/weather/v1/";

struct Object {
    std::string bytes;
    std::string etag;
};

// "bytes=100-199" gives 100 and 199, and "bytes=100-" gives 100 with no end. A suffix range such
// as "bytes=-500" has its dash at 0 and gives nothing, so the caller sends the whole object with a
// 200.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> range_of(const std::string& header) {
    if (!header.starts_with("bytes=")) return std::nullopt;
    const std::string rest = header.substr(6);
    const auto dash = rest.find('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    std::uint64_t first = 0;
    std::from_chars(rest.data(), rest.data() + dash, first);
    if (dash + 1 == rest.size()) return std::make_pair(first, std::optional<std::uint64_t>());
    std::uint64_t last = 0;
    std::from_chars(rest.data() + dash + 1, rest.data() + rest.size(), last);
    return std::make_pair(first, std::optional<std::uint64_t>(last));
}

}  // namespace

struct WeatherPeer::State {
    mutable std::mutex mutex;
    std::map<std::string, Object> objects;
    std::map<std::string, WeatherFault> faults;
    std::chrono::milliseconds delay{0};
    std::function<void(const PeerRequest&)> hook;

    PeerReply answer(const PeerRequest& request) {
        std::function<void(const PeerRequest&)> called;
        {
            std::lock_guard guard(mutex);
            // The hook is copied so that it can be called after the lock is released. The mutex is
            // not recursive: a hook calling put() with the lock held would deadlock.
            called = hook;
        }
        if (called) called(request);
        std::lock_guard guard(mutex);
        PeerReply reply = answer_locked(request);
        reply.delay = delay;
        return reply;
    }

    // The caller must hold the mutex, as objects and faults are read here without locking.
    PeerReply answer_locked(const PeerRequest& request) const {
        const std::string path = request.target.substr(0, request.target.find('?'));
        if (!path.starts_with(PREFIX)) return PeerReply(404, "hors distribution");
        const std::string key = ventrel_lib::percent_decoded(path.substr(PREFIX.size()));
        const auto found = objects.find(key);
        if (found == objects.end()) return PeerReply(404, "objet absent");
        const auto fault_at = faults.find(key);
        const WeatherFault fault = fault_at == faults.end() ? WeatherFault::None : fault_at->second;
        const Object& object = found->second;
        std::vector<std::pair<std::string, std::string>> headers{{"Accept-Ranges", "bytes"}};
        // The stored tag already has its quotes, so revision r1 is sent as "r1", or as W/"r1" when
        // weak.
        if (fault == WeatherFault::WeakEtag) headers.emplace_back("ETag", "W/" + object.etag);
        else if (fault != WeatherFault::NoEtag) headers.emplace_back("ETag", object.etag);
        // Reached only for an existing key: a missing object gives 404 even with this fault set.
        // The ETag and Accept-Ranges prepared above are left out.
        if (fault == WeatherFault::CaptivePortal) {
            return PeerReply(200, "<html><body>Connectez-vous au Wi-Fi</body></html>", {{"Content-Type", "text/html"}});
        }
        const auto range = range_of(request.header("range"));
        if (!range || fault == WeatherFault::IgnoreRange) return PeerReply(200, object.bytes, headers);
        const std::uint64_t size = object.bytes.size();
        const std::uint64_t first = range->first;
        // The end is clamped to the object: with 1000 bytes, "bytes=900-1999" gives 900 to 999, a
        // 206 of 100 bytes. For an empty object size - 1 wraps around, but first >= size then
        // holds for every start and the answer is 416.
        const std::uint64_t last = std::min(range->second.value_or(size - 1), size - 1);
        if (first >= size || first > last) return PeerReply(416, "", {{"Content-Range", "bytes */" + std::to_string(size)}});
        const std::uint64_t shown = fault == WeatherFault::WrongContentRange ? 0 : first;
        const std::string total = fault == WeatherFault::HugeTotal ? "9223372036854775000" : std::to_string(size);
        // A wrong range alters only the header: bytes 900 to 999 are announced as 0-99 while the
        // body still holds the bytes from 900 on.
        headers.emplace_back("Content-Range",
                             "bytes " + std::to_string(shown) + "-" + std::to_string(shown + last - first) + "/" + total);
        return PeerReply(206, object.bytes.substr(first, last - first + 1), headers);
    }
};

WeatherPeer::WeatherPeer() : state_(std::make_shared<State>()) {
    peer_ = std::make_unique<UpstreamPeer>([state = state_](const PeerRequest& request) { return state->answer(request); },
                                           test_authority().issue("localhost", {"DNS:localhost", "IP:127.0.0.1"}));
}

WeatherPeer::~WeatherPeer() = default;

std::string WeatherPeer::base_url() const { return peer_->base_url() + "/weather/v1"; }

void WeatherPeer::put(const std::string& key, std::string bytes, const std::string& etag) {
    std::lock_guard guard(state_->mutex);
    // Bytes and tag are replaced under one lock, so a reply never mixes two revisions. Faults are
    // kept apart: one set for this key survives the replacement and may also be set before the
    // object exists.
    state_->objects[key] = Object{std::move(bytes), "\"" + etag + "\""};
}

void WeatherPeer::put_folder(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // generic_string() uses forward slashes on every platform, as the request path does: a
        // file a.bin in subfolder tiles gets the key "tiles/a.bin".
        put(entry.path().lexically_relative(folder).generic_string(), bytes.str(), "demo");
    }
}

void WeatherPeer::set_fault(const std::string& key, WeatherFault fault) {
    std::lock_guard guard(state_->mutex);
    state_->faults[key] = fault;
}

void WeatherPeer::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard guard(state_->mutex);
    state_->delay = delay;
}

void WeatherPeer::on_request(std::function<void(const PeerRequest&)> hook) {
    std::lock_guard guard(state_->mutex);
    state_->hook = std::move(hook);
}

std::vector<PeerRequest> WeatherPeer::requests() const { return peer_->requests(); }

std::vector<PeerRequest> WeatherPeer::requests_for(const std::string& key) const {
    std::vector<PeerRequest> found;
    for (auto& request : requests()) {
        // Compares the target as received, whereas answer_locked drops the query and decodes the
        // path. A key requested in percent-encoded form must be given here in that same form.
        if (request.target == std::string(PREFIX) + key) found.push_back(std::move(request));
    }
    return found;
}

// The same length and seed give the same bytes everywhere, since the 32-bit arithmetic wraps
// identically. The top byte of the state is used because the low bits of such a generator repeat
// after short cycles.
std::string fake_archive(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    const std::string magic("PMTiles\x03", 8);
    // Overwrites the first 8 bytes without changing the length; a shorter archive gets only the
    // start of the magic, so a length of 3 gives "PMT".
    bytes.replace(0, std::min(length, magic.size()), magic.substr(0, std::min(length, magic.size())));
    return bytes;
}

}  // namespace ventrel_test

/*
 * Serves an update feed and downloadable archives from memory, over HTTPS, to the application
 * under test. The constructor hands UpstreamPeer a script that holds a shared State, and
 * serve_feed and serve_archive change that State from the test side, so a reply may be replaced
 * while the peer is running. Until serve_feed is called, the feed answers 204, the default held in
 * State.
 */
#include "peers/update_peer.hpp"

#include <thread>

#include "app_update/update_constants.hpp"

namespace ventrel_test {

namespace {

constexpr std::string_view DOWNLOAD_PREFIX = "/download/";

std::string platform_key() {
    return std::string(ventrel_lib::app_update::UPDATE_TARGET) + "-" + ventrel_lib::app_update::UPDATE_ARCH;
}

}  // namespace

UpdatePeer::UpdatePeer() : state_(std::make_shared<State>()) {
    peer_ = std::make_unique<UpstreamPeer>(
        [state = state_](const PeerRequest& request) -> PeerReply {
            // The script runs on the peer's network thread while the serve_ methods run on the
            // caller's. The returned reply is copied before this lock is released.
            std::lock_guard guard(state->mutex);
            if (request.method != "GET") return PeerReply(405);
            if (request.target == feed_path()) return state->feed;
            if (request.target.starts_with(DOWNLOAD_PREFIX)) {
                // The rest of the target is the map key as received, query included:
                // "/download/a.tar.gz?x=1" looks for "a.tar.gz?x=1" and falls through to the 404.
                const auto found = state->archives.find(request.target.substr(DOWNLOAD_PREFIX.size()));
                if (found != state->archives.end()) return found->second;
            }
            return PeerReply(404, "introuvable");
        },
        test_authority().issue("localhost", {"DNS:localhost", "IP:127.0.0.1"}));
}

std::string UpdatePeer::base_url() const { return peer_->base_url(); }

std::string UpdatePeer::feed_path() { return "/app/v1/" + platform_key() + "/latest.json"; }

std::string UpdatePeer::archive_url(const std::string& name) const {
    return base_url() + std::string(DOWNLOAD_PREFIX) + name;
}

void UpdatePeer::serve_feed(PeerReply reply) {
    std::lock_guard guard(state_->mutex);
    state_->feed = std::move(reply);
}

void UpdatePeer::serve_archive(const std::string& name, PeerReply reply) {
    std::lock_guard guard(state_->mutex);
    state_->archives.insert_or_assign(name, std::move(reply));
}

nlohmann::json UpdatePeer::feed(const std::string& version, const std::string& url, const std::string& signature,
                                const std::string& notes, const std::string& pub_date) {
    return {{"version", version},
            {"notes", notes},
            {"pub_date", pub_date},
            {"platforms", {{platform_key(), {{"url", url}, {"signature", signature}}}}}};
}

std::vector<PeerRequest> UpdatePeer::requests() const { return peer_->requests(); }

// Polls the request log instead of waiting for a count, because feed requests are in that log too.
// A request for an unknown archive also counts, and a zero limit returns false without looking.
bool UpdatePeer::wait_for_download(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& request : peer_->requests()) {
            if (request.target.starts_with(DOWNLOAD_PREFIX)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace ventrel_test

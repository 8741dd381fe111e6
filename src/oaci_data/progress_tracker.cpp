/*
 * Counts finished artifacts and transferred bytes for one country installation and sends them to
 * the page as JSON events. Downloads update atomic counters without a lock, while the last label
 * and the last send time each have their own mutex. Completing an artifact forces an event; other
 * updates go through the throttle in emit.
 */
#include "oaci_data/progress_tracker.hpp"

#include <algorithm>

#include "commands/json_text_reply.hpp"
#include "oaci_data/distribution_constants.hpp"

namespace ventrel_lib::oaci_data {

// The clock parameter is called for last_emit_ before being moved into now_, which holds because
// now_ is declared last in the class.
DistributionProgressTracker::DistributionProgressTracker(std::optional<app_context::AppHandle> app,
                                                         std::string country, std::uint64_t total,
                                                         std::uint64_t bytes_total, Now now)
    : app_(std::move(app)),
      country_(std::move(country)),
      last_emit_(now()),
      total_(total),
      bytes_total_(bytes_total),
      now_(std::move(now)) {}

void DistributionProgressTracker::remove_bytes(std::uint64_t bytes) {
    // A failed exchange reloads current, so the clamp is recomputed against the latest count:
    // removing 130 from 100 subtracts 100 and leaves 0.
    std::uint64_t current = bytes_done_.load();
    while (!bytes_done_.compare_exchange_weak(current, current - std::min(current, bytes))) {
    }
}

nlohmann::ordered_json DistributionProgressTracker::payload() const {
    nlohmann::ordered_json payload = {{"country", country_},
                              {"phase", PROGRESS_PHASE},
                              {"done", done_.load()},
                              {"total", total_},
                              {"label", PROGRESS_LABEL},
                              {"bytesDone", std::min(bytes_done_.load(), bytes_total_)},
                              {"bytesTotal", bytes_total_}};
    std::lock_guard guard(label_mutex_);
    if (completed_label_) payload["completedLabel"] = *completed_label_;
    return payload;
}

void DistributionProgressTracker::emit(bool force) {
    {
        // Released before payload takes label_mutex_, so the two mutexes are not nested.
        std::lock_guard guard(emit_mutex_);
        const auto now = now_();
        // Une mise à jour trop proche est perdue, pas différée : la suivante la portera.
        if (!force && now - last_emit_ < PROGRESS_EMIT_INTERVAL) return;
        last_emit_ = now;
    }
    if (!app_) return;
    // Texte prêt : les membres gardent l'ordre de la page.
    app_->emit_page_event(std::string(PROGRESS_EVENT),
                          commands::json_text_reply(payload().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void DistributionProgressTracker::complete(const std::string& label) {
    {
        std::lock_guard guard(label_mutex_);
        completed_label_ = label;
    }
    // Raised after the label is stored, so a payload showing the new count carries this label or a
    // later one.
    ++done_;
    emit(true);
}

}  // namespace ventrel_lib::oaci_data

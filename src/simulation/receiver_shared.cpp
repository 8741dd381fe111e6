/*
 * Keeps the latest accepted position, its time and its sender under one mutex, so a status never
 * mixes two points. The count of refused datagrams is a separate atomic and needs no lock.
 */
#include "simulation/receiver_shared.hpp"

#include <limits>

#include "simulation/simulation_constants.hpp"

namespace ventrel_lib::simulation {

bool ReceiverShared::accept(const SimulatorFix& fix, const runtime::asio::ip::address& sender, Clock::time_point now) {
    std::lock_guard guard(mutex_);
    // Le port n'entre pas dans la comparaison : un pont qui rouvre sa prise garde le lien.
    if (received_at_ && sender != sender_ && now - *received_at_ < SENDER_LATCH) return false;
    if (!received_at_) {
        sequence_ = 1;
    } else if (sequence_ < std::numeric_limits<std::uint64_t>::max()) {
        ++sequence_;
    }
    fix_ = fix;
    received_at_ = now;
    sender_ = sender;
    return true;
}

std::optional<ReceiverStatus> ReceiverShared::status(Clock::time_point now) const {
    std::lock_guard guard(mutex_);
    if (!received_at_) return std::nullopt;
    ReceiverStatus status{fix_, sender_.to_string(), invalid_datagrams_.load(std::memory_order_relaxed)};
    status.fix.ageMs = elapsed_ms(now - *received_at_);
    status.fix.sequence = sequence_;
    return status;
}

std::uint64_t elapsed_ms(Clock::duration elapsed) {
    // A negative duration would become a huge number once cast to unsigned.
    if (elapsed <= Clock::duration::zero()) return 0;
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return static_cast<std::uint64_t>(whole);
}

}  // namespace ventrel_lib::simulation

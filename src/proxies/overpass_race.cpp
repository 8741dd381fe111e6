/*
 * Runs the Overpass instances as a staggered race and returns the first success or, failing that,
 * the last failure. Each attempt is its own coroutine that queues its outcome in RaceState and
 * cancels the timer; run_race sleeps on that timer, drains the queue and decides whether to
 * launch, stop or wait. Everything that touches RaceState runs on one strand, which is why its
 * queue and counters need no lock.
 */
#include "proxies/overpass_race.hpp"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include <boost/asio/redirect_error.hpp>

namespace ventrel_lib::proxies {

namespace {

namespace asio = runtime::asio;
using Strand = asio::strand<asio::any_io_executor>;
constexpr unsigned BAD_GATEWAY = 502;

// One queued outcome, waiting for run_race to read it.
struct Finished {
    std::size_t mirror;
    OverpassOutcome outcome;
};

// Partagé par la course et ses tentatives, tout sur le même brin ; une tentative abandonnée
// finit après la course et le garde en vie jusque-là.
struct RaceState {
    explicit RaceState(const Strand& s) : strand(s), wake(s) {}
    Strand strand;
    asio::steady_timer wake;  // échéance du décalage, annulée par chaque tentative qui finit
    std::deque<Finished> finished;
    std::array<http::AbandonFlag, OVERPASS_MIRROR_COUNT> abandon{};
};

// Strings are copied into the coroutine because it can outlast the race. The client is held by
// reference, so it must outlive even the abandoned attempts.
void start_attempt(const std::shared_ptr<RaceState>& state, const http::HttpClient& client, const std::string& query,
                   const std::string& mirror_url, std::chrono::milliseconds timeout, std::size_t mirror) {
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    // Stored before the spawn, so a winner can reach every attempt already launched.
    state->abandon[mirror] = abandon;
    asio::co_spawn(
        state->strand,
        [state, &client, query, mirror_url, timeout, mirror, abandon]() -> runtime::Task<void> {
            auto outcome = co_await query_overpass_mirror(client, query, mirror_url, timeout, abandon);
            state->finished.push_back({mirror, std::move(outcome)});
            // Push first, then cancel: the cancel only wakes the race, which finds the result in
            // the queue. If the race is not waiting at that moment, nothing is lost, as it reads
            // the queue before sleeping.
            state->wake.cancel();
        },
        [](std::exception_ptr escaped) {
            if (escaped) runtime::detail::report_escaped_exception(escaped);
        });
}

// std::optional : co_spawn veut un résultat constructible par défaut.
runtime::Task<std::optional<OverpassOutcome>> run_race(std::shared_ptr<RaceState> state, const http::HttpClient& client,
                                                       std::string query,
                                                       std::array<std::string, OVERPASS_MIRROR_COUNT> mirror_urls,
                                                       OverpassTiming timing) {
    // Index of the next instance to launch; running counts the attempts launched whose outcome has
    // not been read yet.
    std::size_t next = 0;
    std::size_t running = 0;
    std::optional<OverpassFailure> last_failure;
    // Le décalage compte toujours depuis le dernier départ.
    const auto launch = [&] {
        start_attempt(state, client, query, mirror_urls[next], timing.attempt_timeout, next);
        ++next;
        ++running;
        state->wake.expires_after(timing.stagger);
    };

    launch();
    // With the default timing and no answer, launches fall at 0, 3, 6 and 9 s. If the first
    // attempt fails at 1 s, the second starts at 1 s and the third is then due at 4 s.
    for (;;) {
        // Une tentative finie passe avant le décalage échu au même moment.
        if (!state->finished.empty()) {
            Finished done = std::move(state->finished.front());
            state->finished.pop_front();
            --running;
            if (done.outcome) {
                for (const auto& flag : state->abandon) {
                    // The flag is null for an instance that was never launched.
                    if (flag) flag->store(true);
                }
                co_return std::move(done.outcome);
            }
            last_failure = std::move(done.outcome).error();
            if (next < OVERPASS_MIRROR_COUNT) {
                launch();
            } else if (running == 0) {
                // All instances launched and all outcomes read: nothing can succeed any more.
                break;
            }
            continue;
        }
        // With no instance left to launch, the deadline is pushed out of reach, so only a
        // finishing attempt ends the wait.
        if (next >= OVERPASS_MIRROR_COUNT) state->wake.expires_at(asio::steady_timer::time_point::max());
        boost::system::error_code interrupted;
        co_await state->wake.async_wait(asio::redirect_error(asio::use_awaitable, interrupted));
        // The timer may expire just before an attempt finishes, too late for cancel to mark it
        // interrupted; the queue is therefore checked again before launching.
        if (!interrupted && state->finished.empty() && next < OVERPASS_MIRROR_COUNT) launch();
    }
    if (last_failure) co_return fail_with(std::move(*last_failure));
    co_return fail_with(OverpassFailure{BAD_GATEWAY, std::string(OVERPASS_NONE_AVAILABLE)});
}

}  // namespace

runtime::Task<OverpassOutcome> race_overpass_mirrors(const http::HttpClient& client, std::string query,
                                                     std::array<std::string, OVERPASS_MIRROR_COUNT> mirror_urls,
                                                     OverpassTiming timing) {
    // A strand of its own keeps the attempts and the race from overlapping, even if the caller's
    // executor runs on several threads.
    const Strand strand = asio::make_strand(co_await asio::this_coro::executor);
    auto state = std::make_shared<RaceState>(strand);
    auto outcome = co_await asio::co_spawn(
        strand, run_race(state, client, std::move(query), std::move(mirror_urls), timing), asio::use_awaitable);
    // Each co_return of run_race fills the optional; this test only guards the dereference below.
    if (!outcome) co_return fail_with(OverpassFailure{BAD_GATEWAY, std::string(OVERPASS_NONE_AVAILABLE)});
    co_return std::move(*outcome);
}

}  // namespace ventrel_lib::proxies

/*
 * Drives libcurl transfers from one thread. submit queues a job in arrivals_ under mutex_ and
 * wakes the loop; run takes the queue, adds the handles to multi_, lets libcurl work, concludes
 * what has finished, then sleeps in poll. Jobs under way sit in running_, keyed by easy handle,
 * which only the loop's thread touches. stop raises stopping_, and the next pass cancels both
 * queued and running jobs.
 */
#include "http/transfer_loop.hpp"

#include <exception>
#include <iostream>
#include <system_error>

#include "http/http_constants.hpp"

namespace ventrel_lib::http {

namespace {

// Une conclusion qui lève ne doit pas arrêter la boucle des autres transferts.
template <class Fn>
void conclude(Fn&& fn) noexcept {
    // The function is noexcept, so an exception that got past these handlers would terminate the
    // process.
    try {
        fn();
    } catch (const std::exception& e) {
        std::cerr << "[http] fin de transfert interrompue: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "[http] fin de transfert interrompue: exception inconnue\n";
    }
}

}  // namespace

TransferLoop::TransferLoop(CURLM* multi) : multi_(multi) {}

Result<std::unique_ptr<TransferLoop>> TransferLoop::start() {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return fail("boucle des transferts libcurl impossible");
    // From here the object owns multi, so the failure return below also frees it; thread_ is not
    // joinable then, and stop skips the join.
    std::unique_ptr<TransferLoop> loop(new TransferLoop(multi));
    try {
        loop->thread_ = std::thread([raw = loop.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return fail("fil des transferts impossible à créer");
    }
    return loop;
}

TransferLoop::~TransferLoop() { stop(); }

void TransferLoop::submit(std::unique_ptr<Job> job) {
    {
        std::lock_guard guard(mutex_);
        if (!stopping_) {
            // Queued under the same lock as the stopping_ test. run reads both in one locked
            // block, so a job is either picked up by the loop or cancelled below, not left behind.
            arrivals_.push_back(std::move(job));
            curl_multi_wakeup(multi_.get());
            return;
        }
    }
    // Called with mutex_ released, so a cancel that submits again does not deadlock.
    conclude([&] { job->cancel(); });
}

void TransferLoop::stop() {
    {
        std::lock_guard guard(mutex_);
        if (!stopping_) {
            stopping_ = true;
            curl_multi_wakeup(multi_.get());
        }
    }
    // A std::thread can be joined only once; call_once makes concurrent callers wait for the first
    // join. A thread cannot join itself, hence the id test.
    std::call_once(joined_, [this] {
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    });
}

void TransferLoop::run() {
    for (;;) {
        std::vector<std::unique_ptr<Job>> arrivals;
        bool stopping = false;
        {
            std::lock_guard guard(mutex_);
            // Swapping keeps the lock short: adding handles and concluding jobs happen without it.
            arrivals.swap(arrivals_);
            stopping = stopping_;
        }
        if (stopping) {
            for (auto& job : arrivals) conclude([&] { job->cancel(); });
            cancel_running();
            return;
        }
        add_arrivals(arrivals);
        int still_running = 0;
        curl_multi_perform(multi_.get(), &still_running);
        collect_finished();
        // L'attente est bornée : les rappels de progression relisent le drapeau d'abandon et la
        // règle du silence à chaque passage, même quand rien n'arrive. Sans transfert, seul un
        // réveil compte.
        const auto wait = running_.empty() ? TRANSFER_IDLE_WAIT : TRANSFER_CHECK_INTERVAL;
        // A wakeup sent while the loop is not polling makes the next poll return at once, so an
        // arrival after the swap does not wait out the delay.
        const CURLMcode polled = curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
        if (polled != CURLM_OK) std::this_thread::sleep_for(TRANSFER_RETRY_DELAY);
    }
}

void TransferLoop::add_arrivals(std::vector<std::unique_ptr<Job>>& arrivals) {
    for (auto& job : arrivals) {
        CURL* easy = job->easy();
        if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
            // The job never entered running_, so no completion message will come for it; it is
            // concluded here.
            conclude([&] { job->finish(CURLE_FAILED_INIT); });
            continue;
        }
        running_.emplace(easy, std::move(job));
    }
}

void TransferLoop::collect_finished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        // Le message ne vit que jusqu'au retrait de sa poignée.
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi_.get(), easy);
        auto found = running_.find(easy);
        if (found == running_.end()) continue;
        // The job leaves running_ before finish runs and is destroyed at the end of this
        // iteration, after its handle has left multi_.
        std::unique_ptr<Job> job = std::move(found->second);
        running_.erase(found);
        conclude([&] { job->finish(code); });
    }
}

void TransferLoop::cancel_running() {
    // Pas de liaison structurée : clang 14 ne la laisse pas prendre par un lambda.
    for (auto& entry : running_) {
        curl_multi_remove_handle(multi_.get(), entry.first);
        Job& job = *entry.second;
        conclude([&job] { job.cancel(); });
    }
    // Jobs are destroyed only now, once their handles are out of multi_.
    running_.clear();
}

}  // namespace ventrel_lib::http

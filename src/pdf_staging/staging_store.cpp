/*
 * Keeps posted PDFs in memory until each is taken by number, or is dropped for age or to make
 * room. Staging evicts first and then appends, so the front of the queue holds the lowest number.
 * Both operations read the clock before locking and let large buffers go after unlocking.
 */
#include "pdf_staging/staging_store.hpp"

#include <algorithm>
#include <vector>

#include "pdf_staging/pdf_staging_constants.hpp"

namespace ventrel_lib::pdf_staging {

namespace {

// Âge en secondes entières : 599,9 s compte 599.
std::chrono::seconds age_of(std::chrono::steady_clock::time_point staged_at, std::chrono::steady_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - staged_at);
}

}  // namespace

std::uint64_t PdfStagingStore::stage(std::string bytes) {
    const auto now = now_();
    // Libérer des dizaines de Mio prend du temps : les entrées écartées meurent hors du verrou.
    std::vector<Entry> dropped;
    // Declared after dropped, so destroyed before it: that order releases the lock first.
    std::lock_guard guard(mutex_);
    const auto expired = [&](const Entry& entry) { return age_of(entry.staged_at, now) >= STAGED_PDF_LIFETIME; };
    // Walks the whole queue, since clock readings taken before the lock need not follow queue
    // order.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (expired(*it)) {
            dropped.push_back(std::move(*it));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    // Stops one below the limit to leave room: with a limit of 3, three live entries lose their
    // front one.
    while (entries_.size() >= STAGED_PDF_LIMIT) {
        dropped.push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
    const std::uint64_t id = next_id_++;
    entries_.push_back({std::move(bytes), now, id});
    return id;
}

Result<std::string> PdfStagingStore::take(std::uint64_t id) {
    const auto now = now_();
    Entry found{};
    {
        std::lock_guard guard(mutex_);
        const auto it = std::ranges::find(entries_, id, &Entry::id);
        if (it == entries_.end()) return fail(std::string(STAGED_PDF_MISSING));
        found = std::move(*it);
        entries_.erase(it);
    }
    // Only a later stage call purges by age, so an expired entry can still be found here.
    if (age_of(found.staged_at, now) >= STAGED_PDF_LIFETIME) return fail(std::string(STAGED_PDF_MISSING));
    return std::move(found.bytes);
}

std::uint64_t stage(PdfStagingStore& store, std::string bytes) { return store.stage(std::move(bytes)); }

}  // namespace ventrel_lib::pdf_staging

namespace ventrel_lib {

Result<std::string> take_staged_pdf(pdf_staging::PdfStagingStore& store, std::uint64_t id) { return store.take(id); }

}  // namespace ventrel_lib

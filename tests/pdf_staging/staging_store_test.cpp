// La file des PDF en attente, sous une horloge d'essai : numéros, place, durée de vie, une seule prise.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pdf_staging/staging_store.hpp"

namespace {

using namespace std::chrono_literals;
using ventrel_lib::take_staged_pdf;
using ventrel_lib::pdf_staging::PdfStagingStore;

constexpr const char* MISSING = "PDF introuvable ou expiré : relancez la génération.";

// The store's clock reads now through this, so time moves only when a test adds to it. A copied or
// moved ClockedStore would still read the clock of the first one.
struct ClockedStore {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    PdfStagingStore store{[this] { return now; }};
};

std::string pdf(int n) { return "%PDF-1.7 n°" + std::to_string(n); }

TEST(PdfStagingStore, NumbersFromOneAndHandsEachPdfOutOnce) {
    ClockedStore f;
    EXPECT_EQ(ventrel_lib::pdf_staging::stage(f.store, pdf(1)), 1u);
    EXPECT_EQ(ventrel_lib::pdf_staging::stage(f.store, pdf(2)), 2u);

    // Taken out of order: 2 leaves before 1, and 1 must still be there at the end.
    auto second = take_staged_pdf(f.store, 2);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, pdf(2));
    auto again = take_staged_pdf(f.store, 2);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), MISSING);
    // Neither id was given: numbering starts at 1, and only two PDFs have been staged.
    EXPECT_FALSE(take_staged_pdf(f.store, 0).ok());
    EXPECT_FALSE(take_staged_pdf(f.store, 99).ok());

    // Un numéro pris n'est jamais redonné.
    EXPECT_EQ(ventrel_lib::pdf_staging::stage(f.store, pdf(3)), 3u);
    EXPECT_EQ(*take_staged_pdf(f.store, 1), pdf(1));
}

TEST(PdfStagingStore, AFifthPdfPushesTheOldestOut) {
    ClockedStore f;
    // Five seconds pass in all, far from the 600 of the lifetime, so PDF 1 is missing for lack of
    // room and not for its age.
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(ventrel_lib::pdf_staging::stage(f.store, pdf(n)), static_cast<std::uint64_t>(n));
        f.now += 1s;
    }
    const auto first = take_staged_pdf(f.store, 1);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), MISSING);
    for (int n = 2; n <= 5; ++n) {
        const auto taken = take_staged_pdf(f.store, static_cast<std::uint64_t>(n));
        ASSERT_TRUE(taken.ok()) << n;
        EXPECT_EQ(*taken, pdf(n));
    }
}

// L'âge se compte en secondes entières : 599,999 s est encore 599.
TEST(PdfStagingStore, APdfLivesSixHundredWholeSeconds) {
    ClockedStore f;
    // Two PDFs of the same age, because a successful take removes the one it reads: one is tried
    // just before the limit, the other on it.
    const auto young = ventrel_lib::pdf_staging::stage(f.store, pdf(1));
    const auto old = ventrel_lib::pdf_staging::stage(f.store, pdf(2));
    f.now += 599s + 999ms;
    EXPECT_TRUE(take_staged_pdf(f.store, young).ok());
    // This last millisecond brings the age to exactly 600 s, which already counts as expired.
    f.now += 1ms;
    const auto expired = take_staged_pdf(f.store, old);
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error(), MISSING);

    // Quatre PDF périmés ne comptent plus : les quatre suivants restent tous.
    for (int n = 0; n < 4; ++n) (void)ventrel_lib::pdf_staging::stage(f.store, pdf(n));
    f.now += 600s;
    // Ids are kept as returned, since the PDFs staged earlier have used up numbers too.
    std::vector<std::uint64_t> ids;
    for (int n = 0; n < 4; ++n) ids.push_back(ventrel_lib::pdf_staging::stage(f.store, pdf(10 + n)));
    for (int n = 0; n < 4; ++n) EXPECT_EQ(*take_staged_pdf(f.store, ids[static_cast<std::size_t>(n)]), pdf(10 + n));
}

}  // namespace

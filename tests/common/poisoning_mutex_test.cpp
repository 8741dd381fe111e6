/*
 * Checks when a PoisoningMutex refuses later locks after an exception has unwound its holder, for
 * each possible outcome of the recovery callback: absent, true, false or throwing.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/poisoning_mutex.hpp"

namespace {

using namespace ventrel_lib;

// Un détenteur déroulé par une exception : la remise en état décide seule de l'empoisonnement.
TEST(PoisoningMutex, AFaultPoisonsUnlessTheRecoverySucceeds) {
    const struct {
        const char* label;
        PoisoningMutex::Recovery recover;
        bool poisoned;
    } cases[] = {
        {"sans remise en état", {}, true},
        {"remise en état réussie", [] { return true; }, false},
        {"remise en état impossible", [] { return false; }, true},
        {"remise en état qui lève", []() -> bool { throw std::runtime_error("panne"); }, true},
    };
    for (const auto& c : cases) {
        PoisoningMutex mutex("verrou d'essai empoisonné", c.recover);
        { ASSERT_TRUE(mutex.lock().ok()) << c.label; }
        // This lock succeeds only if the previous guard was released without poisoning the mutex.
        ASSERT_TRUE(mutex.lock().ok()) << c.label << " : une sortie ordinaire n'empoisonne pas";
        try {
            // The guard lives inside the try block, so the throw destroys it during unwinding;
            // that is what sets this release apart from the ordinary ones above.
            auto held = mutex.lock();
            throw std::runtime_error("faute interne");
        } catch (const std::runtime_error&) {
        }
        auto again = mutex.lock();
        EXPECT_EQ(!again.ok(), c.poisoned) << c.label;
        if (!again.ok()) {
            EXPECT_EQ(again.error(), "verrou d'essai empoisonné") << c.label;
        }
    }
}

}  // namespace

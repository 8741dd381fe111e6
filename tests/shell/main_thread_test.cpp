#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/shell_window.hpp"

namespace {

// Une action du fil principal qui lève ne traverse pas GLib (le processus tomberait) : elle est
// notée et la suivante s'exécute.
TEST(OnMainThread, AnActionThatThrowsIsLoggedAndTheLoopGoesOn) {
    int ran = 0;
    testing::internal::CaptureStderr();
    ventrel_lib::shell::on_main_thread([] { throw std::runtime_error("texte illisible"); });
    ventrel_lib::shell::on_main_thread([] { throw 42; });
    ventrel_lib::shell::on_main_thread([&ran] { ++ran; });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[shell] action du fil principal interrompue: texte illisible\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[shell] action du fil principal interrompue\n"), std::string::npos) << log;
    EXPECT_EQ(ran, 1);
}

}  // namespace

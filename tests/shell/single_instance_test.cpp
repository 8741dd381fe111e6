#include <gtest/gtest.h>

#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <optional>

#include "shell/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace {

using ventrel_lib::shell::LaunchNotice;
using ventrel_lib::shell::SingleInstance;

// Écrit une ligne brute sur la prise de la première copie, comme le ferait n'importe quel
// processus du même utilisateur.
void send_line(const std::filesystem::path& data_directory, const std::string& line) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_directory.c_str(), -1);
    const std::string name = "fr.ventrel.app-" + std::to_string(getuid()) + "-" + std::string(digest, 16);
    g_free(digest);
    GSocketAddress* address =
        g_unix_socket_address_new_with_type(name.c_str(), static_cast<gint>(name.size()), G_UNIX_SOCKET_ADDRESS_ABSTRACT);
    GSocketClient* client = g_socket_client_new();
    GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    ASSERT_NE(connection, nullptr);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
    g_object_unref(client);
    g_object_unref(address);
}

// Un avis d'un autre type (un « cwd » nombre) lu de force lèverait dans le rappel de GIO et
// ferait tomber la première copie : il est lu sans son « cwd », les autres avis sont ignorés.
TEST(SingleInstance, NoticesOfAnotherShapeAreReadWithoutThrowing) {
    ventrel_test::TempDir dir;
    SingleInstance instance(dir.path());
    std::vector<LaunchNotice> received;
    ASSERT_EQ(instance.claim({{}, "/"}, [&](LaunchNotice notice) { received.push_back(std::move(notice)); }),
              SingleInstance::Outcome::Primary);
    const struct {
        const char* line;
        std::optional<std::string> cwd;  // rien : avis ignoré
    } cases[] = {
        {R"({"args":["ventrel://a"],"cwd":5})"
         "\n",
         ""},
        {R"({"args":["ventrel://a",3],"cwd":null})"
         "\n",
         ""},
        {R"({"args":[],"cwd":"/tmp"})"
         "\n",
         "/tmp"},
        {R"({"args":"x"})"
         "\n",
         std::nullopt},
        {"pas du JSON\n", std::nullopt},
    };
    for (const auto& c : cases) {
        received.clear();
        send_line(dir.path(), c.line);
        for (int i = 0; i < 200 && received.empty(); ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            g_usleep(1000);
        }
        if (!c.cwd) {
            EXPECT_TRUE(received.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(received.size(), 1u) << c.line;
        EXPECT_EQ(received[0].cwd, *c.cwd) << c.line;
    }
}

}  // namespace

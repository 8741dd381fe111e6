// Essais du lien simulateur sur le vrai port UDP 49002, par le vrai répartiteur et de vraies
// trames envoyées depuis 127.0.0.1 et 127.0.0.2 : un exécutable à part, lancé seul par ctest.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <functional>
#include <string>
#include <thread>

#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "commands/dispatch_and_wait.hpp"
#include "commands/json_text_reply.hpp"
#include "runtime/asio.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace ventrel_lib;
using namespace std::chrono_literals;
using nlohmann::json;
namespace ip = runtime::asio::ip;

constexpr unsigned short PORT = 49002;

class SimulationPort : public ::testing::Test {
protected:
    void SetUp() override { register_startup_state(app_); }
    void TearDown() override { call("simulation_stop"); }

    commands::CommandReply call(const std::string& name) {
        auto reply = commands::dispatch_and_wait(command_dispatcher(), app_, name, {});
        reply.value = commands::reply_json(reply.value);
        return reply;
    }

    // Le répartiteur rend le texte prêt tel quel : l'ordre des clés est celui que voit la page.
    std::string status_text() {
        auto reply = commands::dispatch_and_wait(command_dispatcher(), app_, "simulation_status", {});
        EXPECT_TRUE(reply.ok) << reply.value.dump();
        return commands::reply_json_text(reply.value);
    }

    // Interroge l'état jusqu'à ce que `ready` le dise (2 s au plus) ; rend le dernier état lu.
    json wait_status(const std::function<bool(const json&)>& ready) {
        json status;
        for (int i = 0; i < 400; ++i) {
            const auto reply = call("simulation_status");
            EXPECT_TRUE(reply.ok) << reply.value.dump();
            status = reply.value;
            if (ready(status)) return status;
            std::this_thread::sleep_for(5ms);
        }
        return status;
    }
    json wait_sequence(std::uint64_t sequence) {
        return wait_status([sequence](const json& s) { return s.is_object() && s["sequence"] == sequence; });
    }

    ventrel_test::TempDir dir_;
    app_context::AppHandle app_{std::make_shared<ventrel_test::TestPlatform>(dir_.path())};
};

// Un émetteur de trames : une prise UDP liée à une adresse de la boucle locale.
class Sender {
public:
    explicit Sender(const char* address) : socket_(io_, ip::udp::endpoint(ip::make_address(address), 0)) {}
    void send(const std::string& text) {
        socket_.send_to(runtime::asio::buffer(text), ip::udp::endpoint(ip::make_address("127.0.0.1"), PORT));
    }

private:
    runtime::asio::io_context io_;
    ip::udp::socket socket_;
};

bool port_is_free() {
    runtime::asio::io_context io;
    ip::udp::socket probe(io);
    boost::system::error_code error;
    probe.open(ip::udp::v4(), error);
    probe.bind(ip::udp::endpoint(ip::address_v4::any(), PORT), error);
    return !error;
}

TEST_F(SimulationPort, StartStopStartBeginsAfreshAndFreesThePort) {
    EXPECT_TRUE(call("simulation_status").value.is_null());
    for (int i = 0; i < 2; ++i) {
        const auto started = call("simulation_start");
        EXPECT_TRUE(started.ok && started.value.is_null()) << started.value.dump();
    }
    EXPECT_FALSE(port_is_free());
    EXPECT_TRUE(call("simulation_status").value.is_null());

    Sender sim("127.0.0.1");
    sim.send("XGPSMy Sim,-80.11,34.55,1200.1,359.05,55.6");
    wait_sequence(1);
    // Second démarrage pendant la marche : même prise, même séquence.
    EXPECT_TRUE(call("simulation_start").ok);
    sim.send("XGPSMy Sim,-80.12,34.56,1200.1,360,55.6\r\n");
    const json second = wait_sequence(2);
    EXPECT_EQ(second["latitude"], 34.56);
    EXPECT_EQ(second["heading"], 0.0);
    EXPECT_LT(second["ageMs"].get<std::uint64_t>(), 1000u);
    const std::string text = status_text();
    EXPECT_EQ(text.substr(0, text.find("\"ageMs\"")),
              R"({"latitude":34.56,"longitude":-80.12,"altitude":1200.1,"heading":0.0,"speed":55.6,)")
        << text;

    const auto stopped = call("simulation_stop");
    EXPECT_TRUE(stopped.ok && stopped.value.is_null());
    EXPECT_TRUE(port_is_free());
    EXPECT_TRUE(call("simulation_status").value.is_null());
    EXPECT_TRUE(call("simulation_stop").value.is_null());

    ASSERT_TRUE(call("simulation_start").ok);
    EXPECT_TRUE(call("simulation_status").value.is_null());
    sim.send("XGPSMy Sim,-80.13,34.57,1200.1,359.05,55.6");
    const json restarted = wait_sequence(1);
    EXPECT_EQ(restarted["latitude"], 34.57);
}

TEST_F(SimulationPort, PortInUseAnswersTheBindError) {
    runtime::asio::io_context io;
    ip::udp::socket holder(io, ip::udp::endpoint(ip::address_v4::any(), PORT));
    const auto started = call("simulation_start");
    ASSERT_FALSE(started.ok);
    const std::string message = started.value.get<std::string>();
    EXPECT_EQ(message, "simulation_bind: Address already in use");
    EXPECT_TRUE(call("simulation_status").value.is_null());
    holder.close();
    EXPECT_TRUE(call("simulation_start").ok);
}

TEST_F(SimulationPort, FirstSenderKeepsTheLinkAndBadDatagramsAreCounted) {
    ASSERT_TRUE(call("simulation_start").ok);
    Sender first("127.0.0.1");
    Sender second("127.0.0.2");
    Sender first_other_port("127.0.0.1");

    first.send("XGPSSim,2.35,48.85,300.5,90,51.4");
    json status = wait_sequence(1);
    EXPECT_EQ(status["sender"], "127.0.0.1");
    EXPECT_EQ(status["invalidDatagrams"], 0);

    // Ignorée : le premier émetteur tient le lien ; puis les trames refusées sont comptées.
    second.send("XGPSOther,9,9,9,9,9");
    first.send("XGPSSim,2.35,48.85,300.5,90");
    first.send("xgpsSim,2.35,48.85,300.5,90,51.4");
    std::string padded = "XGPSSim,2.40,48.90,300.5,90,51.4";
    padded += std::string(1025 - padded.size(), ' ');
    first.send(padded);
    // Même adresse, autre port : même émetteur.
    first_other_port.send("XGPSSim,2.36,48.86,300.5,90,51.4");
    status = wait_sequence(2);
    EXPECT_EQ(status["latitude"], 48.86);
    EXPECT_EQ(status["sender"], "127.0.0.1");
    EXPECT_EQ(status["invalidDatagrams"], 3);

    // Une trame de 1 024 octets tout juste reste lue.
    padded.resize(1024);
    first.send(padded);
    status = wait_sequence(3);
    EXPECT_EQ(status["latitude"], 48.90);
}

// Vu du dehors : l'outil démarre le récepteur, une vraie trame arrive de 127.0.0.2 pendant sa
// pause, puis il lit l'état, dans le même processus.
TEST(SimulationPortFromOutside, VentrelInvokeSeesADatagramFromAnotherAddress) {
    ventrel_test::TempDir home;
    const auto out = home.path() / "out.txt";
    const std::string line = "timeout 30 env XDG_DATA_HOME='" + (home.path() / "share").string() + "' '" +
                             VENTREL_INVOKE_PATH + "' simulation_start --pause 2 simulation_status >'" +
                             out.string() + "' 2>&1";
    auto tool = std::async(std::launch::async, [&line] { return std::system(line.c_str()); });
    // La mise en place de l'outil prend son temps sur une machine chargée : la trame part dès que
    // le port est pris.
    for (int i = 0; i < 1000 && port_is_free(); ++i) std::this_thread::sleep_for(10ms);
    Sender("127.0.0.2").send("XGPSMy Sim,-80.11,34.55,1200.1,359.05,55.6");
    const int status = tool.get();
    ASSERT_TRUE(WIFEXITED(status));
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
    std::string first;
    std::string second;
    std::getline(text, first);
    std::getline(text, second);
    EXPECT_EQ(first, "null");
    const auto reply = json::parse(second, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << second;
    EXPECT_EQ(reply["latitude"], 34.55);
    EXPECT_EQ(reply["longitude"], -80.11);
    EXPECT_EQ(reply["heading"], 359.05);
    EXPECT_EQ(reply["sequence"], 1);
    EXPECT_EQ(reply["sender"], "127.0.0.2");
    EXPECT_GE(reply["ageMs"].get<std::uint64_t>(), 1000u);
}

}  // namespace

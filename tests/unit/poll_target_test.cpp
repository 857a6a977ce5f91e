#include "poller/module_probe.h"
#include "poller/poll_target.h"
#include "scripted_modbus_server.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numeric>
#include <unistd.h>

namespace kalvo::poll {
namespace {

using test::ScriptedModbusServer;
using namespace std::chrono_literals;

// A probe asks the module itself (the direct unit) unless the query names a gateway's device;
// the unit asked is the one in every request on the wire.
TEST(ModuleProbe, AsksTheUnitItsQueryNames) {
    std::array<std::uint16_t, ModbusRegisters::kCount> image{};
    std::iota(image.begin(), image.end(), std::uint16_t{1});
    ScriptedModbusServer server(ScriptedModbusServer::Serving(image));
    const std::string where = "127.0.0.1:" + std::to_string(server.Port());
    struct Case {
        const char* unit;
        std::uint8_t asked;
    };
    const Case cases[] = {{nullptr, 255}, {"7", 7}, {"255", 255}, {"1", 1}};
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit == nullptr ? "no address" : c.unit);
        ModuleProbe probe(PollTarget::Probed(where, c.unit), {}, 2000ms);
        probe.Run();
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), seen + 2);
        for (; seen < requests.size(); ++seen) {
            EXPECT_EQ(requests[seen][6], c.asked);
        }
        EXPECT_NE(probe.Metrics(MetricsExposition::Format::Prometheus).find("probe_success 1"),
                  std::string::npos);
    }
}

TEST(PollTarget, ProbeQueriesAreCheckedAsEveryConnection) {
    for (const auto& [where, unit] : {std::pair<const char*, const char*>{"h:0", nullptr},
                                      {":502", nullptr},
                                      {"h", "0"},
                                      {"h", "256"},
                                      {"h", "x"}}) {
        EXPECT_THROW(PollTarget::Probed(where, unit), std::invalid_argument) << where;
    }
}

// A targets file and the command line name modules as a job file does: one connection type,
// one range of serial addresses, one name-to-file rule.
TEST(PollTarget, TargetsFilesAreReadAndCheckedWhole) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kalvo-targets-" + std::to_string(getpid()));
    struct Case {
        const char* text;
        const char* said; // empty: taken
    };
    const Case cases[] = {
        {"tcp 10.0.0.7 Zähler\ntcp 10.0.0.8 Zöhler\n", ""},
        {"rtu /dev/ttyS0 9600 1,247 a,b\n", ""},
        {"rtu /dev/ttyS0 9600 248\n", "the address takes 1 to 247, not '248'"},
        {"rtu /dev/ttyS0 1200 1\n", "the speed takes 2400"},
        {"tcp 10.0.0.7:70000\n", "the port takes 1 to 65535"},
        {"tcp 10.0.0.7 Meter\ntcp 10.0.0.8 meter\n",
         "modules Meter and meter would write the same files"},
        {"tcp 10.0.0.7 summary\n", "would write the files of the job's summary"},
        {"tcp 10.0.0.7\ntcp 10.0.0.7:502\n", "10.0.0.7:502 is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path) << c.text;
        try {
            const std::vector<PollTarget> targets = PollTarget::ReadFile(path.string());
            PollTarget::CheckUnique(targets);
            EXPECT_STREQ(c.said, "");
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
            EXPECT_STRNE(c.said, "");
        }
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace kalvo::poll

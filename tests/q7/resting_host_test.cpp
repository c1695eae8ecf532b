// The real panel host, started by the bridge as the program starts it,
// rests while nothing shows its panel: once no record or mouse input came
// for a while its threads stop waking (no polling loop is left), and the
// next record wakes it and brings a new frame.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/log.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_records.h"
#include "tests/q7/real_host_fixture.h"
#include "tests/testkit/testkit.h"

using namespace std::chrono_literals;
namespace q7gui = gp::q7gui;
using gp::test::hostPid;

namespace {

// Context switches of every thread of a process so far.
long contextSwitches(int pid) {
    long total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                status >> value;
                total += value;
            }
        }
    }
    return total;
}

gp::q7::Record screenRecord(uint8_t screen) {
    gp::q7::Record r{};
    r[0] = 0xAA;
    r[1] = 0xA1;
    r[3] = screen;
    return r;
}

}  // namespace

class Q7RestingHost : public gp::test::RealHostTest {};

TEST_F(Q7RestingHost, RestsWithoutRecordsAndWakesOnTheNext) {
    ASSERT_TRUE(q7GuiHostStart(1)) << ::testing::PrintToString(capture_.lines(gp::log::Stream::File));
    const int pid = hostPid();
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    q7GuiHostFeedElectrical(screenRecord(0).data());
    ASSERT_TRUE(gp::test::whileHostWorks([&] { return q7GuiHostFrame(px, w, h); }));

    // Running, the panel's tick alone wakes the host a hundred times a
    // second; resting, at most the worker's long stop check comes.
    constexpr auto kWindow = 500ms;
    constexpr long kRestingSwitches = 3;
    const auto switchesIn = [&] {
        const long before = contextSwitches(pid);
        std::this_thread::sleep_for(kWindow);
        return contextSwitches(pid) - before;
    };
    EXPECT_TRUE(gp::test::whileHostWorks([&] { return switchesIn() > kRestingSwitches; }));
    ASSERT_TRUE(gp::test::whileHostWorks([&] { return switchesIn() <= kRestingSwitches; }));

    // The main menu, as the next record names it, reaches the view.
    const std::vector<uint8_t> resting = px;
    q7GuiHostFeedElectrical(screenRecord(12).data());
    ASSERT_TRUE(gp::test::whileHostWorks([&] { return q7GuiHostFrame(px, w, h) && px != resting; }));
    EXPECT_TRUE(gp::test::whileHostWorks([&] { return switchesIn() > kRestingSwitches; }));
}

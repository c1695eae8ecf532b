#include "acquisition/usbtmc_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "platform/usb.h"
#include "sim/siglent_usbtmc_sim.h"
#include "tests/acquisition/worker_checks.h"
#include "tests/testkit/testkit.h"

using gp::log::Stream;
using gp::test::waitUntil;
using namespace std::chrono_literals;

namespace {

const std::string kIdn = "Siglent Technologies,SDM3045X,SDM34FAX7R0001,1.01.01.25";

class UsbtmcWorker : public ::testing::Test {
protected:
    // Declared in this order so the worker stops before the transport goes.
    gp::sim::SiglentUsbtmcSim sim;
    gp::usb::ScopedTransport scoped{sim.transport()};
    gp::log::Capture log;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> deviceConnected{false};
    UsbtmcThread worker{state, queue};

    WorkerStatus status() const { return worker.status.load(); }
    bool waitConnected() {
        return waitUntil([&] { return connectionAnnounced(worker, state); });
    }
    bool waitLine(const std::string& text, size_t count = 1) {
        return waitUntil([&] { return log.count(text) >= count; });
    }
    std::vector<MeasurementData> drain() {
        std::vector<MeasurementData> out;
        MeasurementData d;
        while (queue.try_dequeue(d)) out.push_back(d);
        return out;
    }
    // Index of `line` in the console stream, or -1.
    long consoleIndex(const std::string& line) const {
        const auto lines = log.lines(Stream::Console);
        const auto it = std::find(lines.begin(), lines.end(), line);
        return it == lines.end() ? -1 : it - lines.begin();
    }
};

}  // namespace

// Must stay the first worker test: the listing is printed by the first scan
// of the process only (ctest runs each test in its own process).
TEST_F(UsbtmcWorker, ListsDevicesOnceThenOpensIdentifiesAndConnects) {
    worker.start(deviceConnected);
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(waitLine("[USBTMC] Connected: "));

    const std::vector<std::string> expected = {
        "[USBTMC] Thread started",
        "[USBTMC] Scanning for Siglent DMM...",
        "[USBTMC] --- USB Device Diagnostics ---",
        "[USBTMC]   Found: USB\\VID_F4EC&PID_1203&REV_0100 | desc: SDM3045X | problem: 0",
        "[USBTMC]   Total USB devices enumerated: 2",
        "[USBTMC]   simulated USB interface found: /dev/bus/usb/001/007",
        "[USBTMC] --- End Diagnostics ---",
        "[USBTMC] Trying device path: /dev/bus/usb/001/007",
        "[USBTMC] Opened SDM3045X (simulated USB), querying *IDN?...",
        "[USBTMC] IDN: " + kIdn,
        "[USBTMC] Connected: " + kIdn,
    };
    const auto console = log.lines(Stream::Console);
    ASSERT_GE(console.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(console.begin(), console.begin() + static_cast<long>(expected.size())),
              expected);

    EXPECT_TRUE(deviceConnected.load());
    EXPECT_TRUE(state.connected.load());
    EXPECT_EQ(state.deviceType.load(), DeviceType::SiglentDmm);
    EXPECT_EQ(state.deviceIdCopy(), kIdn);
    EXPECT_EQ(state.portNameCopy(), "USBTMC");

    worker.stop();
    EXPECT_EQ(status(), WorkerStatus::Idle);
    EXPECT_FALSE(deviceConnected.load());
    EXPECT_FALSE(state.connected.load());
    // Only `connected` is cleared at the end of a connection.
    EXPECT_EQ(state.deviceIdCopy(), kIdn);
    EXPECT_EQ(state.portNameCopy(), "USBTMC");
    EXPECT_EQ(state.deviceType.load(), DeviceType::SiglentDmm);
    EXPECT_EQ(sim.openHandles(), 0);
    EXPECT_TRUE(log.contains("[USBTMC] Disconnected from SDM3045X"));
    EXPECT_TRUE(log.contains("[USBTMC] Thread exiting"));

    // A later scan of the same process prints no listing.
    worker.start(deviceConnected);
    ASSERT_TRUE(waitUntil([&] { return log.count("[USBTMC] Connected: ") >= 2; }));
    EXPECT_EQ(log.count("--- USB Device Diagnostics ---"), 1u);
}

TEST_F(UsbtmcWorker, PollsFunctionBeforeEveryFifthReadAndQueuesReadings) {
    sim.setFunction("VOLT AC");
    sim.setReadings({"+1.00000000E+00", "+2.00000000E+00", "-3.5E-03", "+9.9E+37", "OVLD", "+6.0E+00"});
    worker.start(deviceConnected);
    // Seven reads answered, six of them numbers: the seventh's reading is
    // queued after the simulator has seen its READ?.
    ASSERT_TRUE(waitUntil([&] { return sim.countOf("READ?") >= 7 && state.sampleCount.load() >= 6; }));
    worker.stop();

    const std::vector<std::string> expected = {"*IDN?", "FUNC?", "FUNC?", "READ?", "READ?", "READ?",
                                               "READ?", "READ?", "FUNC?", "READ?", "READ?"};
    const auto wire = sim.commands();
    ASSERT_GE(wire.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(wire.begin(), wire.begin() + static_cast<long>(expected.size())), expected);

    EXPECT_EQ(state.mode.load(), MeterMode::VoltsAC);
    const auto readings = drain();
    ASSERT_GE(readings.size(), 6u);
    const std::vector<double> values = {1.0, 2.0, -3.5e-3, 9.9e37, 6.0};  // "OVLD" is no number
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_DOUBLE_EQ(readings[i].value, values[i]) << i;
        EXPECT_EQ(readings[i].mode, MeterMode::VoltsAC);
        EXPECT_TRUE(readings[i].valid);
        EXPECT_GT(readings[i].timestamp, 0);
    }
    EXPECT_EQ(state.sampleCount.load(), readings.size());
    EXPECT_DOUBLE_EQ(state.lastValue.load(), readings.back().value);
    // The first function reply of the connection is stored without a log
    // line; the poll's own FUNC? then sees no change.
    EXPECT_EQ(log.count("Mode changed"), 0u);
}

TEST_F(UsbtmcWorker, QueuedCommandsGoOutBeforeTheNextPoll) {
    // Queued while no instrument is open: delivered after the connection.
    worker.sendCommand("CONF:VOLT:AC AUTO");
    worker.sendCommand("CONF:CURR:DC AUTO\n");
    worker.start(deviceConnected);
    ASSERT_TRUE(waitUntil([&] { return sim.countOf("READ?") >= 2; }));
    worker.sendCommand("CONF:RES");
    ASSERT_TRUE(waitUntil([&] { return sim.countOf("CONF:RES") == 1 && state.mode.load() == MeterMode::Ohms; }));
    worker.stop();

    const auto wire = sim.commands();
    const std::vector<std::string> start = {"*IDN?", "FUNC?", "CONF:VOLT:AC AUTO", "CONF:CURR:DC AUTO", "FUNC?",
                                            "READ?"};
    ASSERT_GE(wire.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(wire.begin(), wire.begin() + 6), start);
    const auto res = std::find(wire.begin(), wire.end(), "CONF:RES");
    ASSERT_NE(res, wire.end());
    ASSERT_NE(res + 1, wire.end());
    EXPECT_EQ(*(res + 1), "FUNC?");

    // A missing line feed is appended; a present one is not doubled.
    int withLf = 0;
    for (const auto& m : sim.rawMessages()) {
        const std::string payload(m.begin() + 12, m.end());
        if (payload.rfind("CONF:VOLT:AC AUTO\n", 0) == 0 || payload.rfind("CONF:CURR:DC AUTO\n", 0) == 0) {
            EXPECT_EQ(m[4], 18);  // TransferSize: 17 characters plus one LF
            ++withLf;
        }
    }
    EXPECT_EQ(withLf, 2);

    const auto status = log.lines(Stream::Status);
    EXPECT_NE(std::find(status.begin(), status.end(), "[USBTMC] Sending command: CONF:VOLT:AC AUTO"), status.end());
    EXPECT_NE(std::find(status.begin(), status.end(), "[USBTMC] Mode changed: \"CURR\" -> mode 2"), status.end());
    EXPECT_NE(std::find(status.begin(), status.end(), "[USBTMC] Mode changed: \"RES\" -> mode 4"), status.end());
}

TEST_F(UsbtmcWorker, FiveFailuresInARowDisconnectAndRescan) {
    // READ? 1-4 fail, 5 succeeds and resets the count, 6-10 fail.
    for (int n : {1, 2, 3, 4, 6, 7, 8, 9, 10}) sim.failExchange("READ?", n);
    worker.start(deviceConnected);
    ASSERT_TRUE(waitLine("[USBTMC] Disconnected from SDM3045X"));
    EXPECT_EQ(log.count("[USBTMC] READ? failed (errors=4)"), 2u);
    EXPECT_EQ(log.count("[USBTMC] READ? failed (errors=5)"), 1u);
    EXPECT_EQ(log.count("[USBTMC] READ? failed (errors=1)"), 2u);
    EXPECT_EQ(log.count("FUNC? failed"), 0u);

    // A new scan follows at once and connects again.
    ASSERT_TRUE(waitLine("[USBTMC] Connected: ", 2));
    EXPECT_EQ(sim.opens(), 2);
    EXPECT_TRUE(deviceConnected.load());
    worker.stop();
    EXPECT_FALSE(deviceConnected.load());
}

// Siglent and Rigol meters are known to answer with another bTag; the reply
// header's MsgID and bTag are not checked, so such a meter identifies and polls
// as any other. One case per header quirk.
namespace {

struct ReplyQuirk {
    const char* label;
    uint8_t tagOffset;
    uint8_t msgId;
};

void PrintTo(const ReplyQuirk& q, std::ostream* os) { *os << q.label; }

class UsbtmcReplyHeaders : public UsbtmcWorker, public ::testing::WithParamInterface<ReplyQuirk> {};

}  // namespace

TEST_P(UsbtmcReplyHeaders, RepliesWithAnotherTagOrMsgIdAreTaken) {
    const ReplyQuirk& q = GetParam();
    sim.setReplyHeader(q.tagOffset, q.msgId);
    sim.setReadings({"1.5", "2.5"});
    worker.start(deviceConnected);
    ASSERT_TRUE(waitLine("[USBTMC] Connected: " + kIdn));
    // Each reading is queued after the simulator has seen its READ?.
    EXPECT_TRUE(waitUntil([&] { return state.sampleCount.load() >= 20; }));
    worker.stop();
    EXPECT_EQ(log.count("failed"), 0u);
    const auto readings = drain();
    ASSERT_GE(readings.size(), 20u);
    EXPECT_DOUBLE_EQ(readings.front().value, 1.5);
    EXPECT_DOUBLE_EQ(readings.back().value, 2.5);
}

INSTANTIATE_TEST_SUITE_P(
    Quirks, UsbtmcReplyHeaders,
    ::testing::Values(ReplyQuirk{"NextTagMsgId2", 1, 2}, ReplyQuirk{"TagPlus128MsgId2", 0x80, 2},
                      ReplyQuirk{"SameTagMsgId1", 0, 1}, ReplyQuirk{"TagPlus7MsgId127", 7, 0x7F}),
    [](const ::testing::TestParamInfo<ReplyQuirk>& info) { return std::string(info.param.label); });

TEST_F(UsbtmcWorker, ReadingsThatStopGetOneLinePerStop) {
    sim.setReadings({"1.5"});
    worker.start(deviceConnected);
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 2; }));
    // The meter answers every query, READ? with an empty reply.
    expectOneLinePerStop(
        log, readingsStoppedLine("[USBTMC] "), [&] { sim.setReadings({""}); },
        [&] {
            drain();
            sim.setReadings({"2.5"});
        },
        [&] { return queue.size_approx() > 0; },
        [&] {
            // READ? goes every 200 ms or more: twenty more span 4 s.
            const int r0 = sim.countOf("READ?");
            return waitUntil([&] { return sim.countOf("READ?") >= r0 + 20; });
        });
    EXPECT_EQ(status(), WorkerStatus::Connected);
    EXPECT_EQ(log.count("failed (errors="), 0u);
    worker.stop();
}

TEST_F(UsbtmcWorker, StopDuringAPendingReadReturnsPromptly) {
    sim.setReadTimeoutCapMs(60000);  // the worker's own 10 s time-out applies
    sim.setSilent("READ?", true);
    worker.start(deviceConnected);
    ASSERT_TRUE(waitUntil([&] { return sim.countOf("READ?") >= 1; }));
    std::this_thread::sleep_for(300ms);

    worker.stop();
    EXPECT_EQ(status(), WorkerStatus::Idle);
    EXPECT_FALSE(deviceConnected.load());
    EXPECT_FALSE(state.connected.load());
    EXPECT_EQ(log.count("failed (errors="), 0u);
    EXPECT_TRUE(log.contains("[USBTMC] Thread exiting"));
}

TEST_F(UsbtmcWorker, UnplugEndsTheConnectionAndReplugReconnects) {
    worker.start(deviceConnected);
    ASSERT_TRUE(waitConnected());
    sim.setUnplugged(true);
    ASSERT_TRUE(waitLine("[USBTMC] Disconnected from SDM3045X"));
    EXPECT_TRUE(log.contains("failed: LIBUSB_ERROR_NO_DEVICE"));
    EXPECT_TRUE(waitUntil([&] { return status() == WorkerStatus::Idle; }));
    EXPECT_FALSE(state.connected.load());
    EXPECT_FALSE(deviceConnected.load());
    EXPECT_EQ(state.deviceIdCopy(), kIdn);
    EXPECT_FALSE(siglentUsbtmcPresent());

    sim.setUnplugged(false);
    EXPECT_TRUE(siglentUsbtmcPresent());
    ASSERT_TRUE(waitLine("[USBTMC] Connected: ", 2));
    worker.stop();
}

TEST_F(UsbtmcWorker, IdentificationRules) {
    // Not a known family: refused, and the flag is left alone.
    sim.setIdn("Keysight Technologies,34465A,MY1,A.02");
    worker.start(deviceConnected);
    ASSERT_TRUE(waitLine("[USBTMC] Unrecognized IDN: Keysight Technologies,34465A,MY1,A.02"));
    EXPECT_NE(status(), WorkerStatus::Connected);
    EXPECT_FALSE(deviceConnected.load());
    // The refused device is closed once the refusal is logged.
    EXPECT_TRUE(waitUntil([&] { return sim.openHandles() == 0; }));
    const auto errors = log.lines(Stream::ConsoleError);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "[USBTMC] Unrecognized IDN: Keysight Technologies,34465A,MY1,A.02"),
              errors.end());

    // The parser refuses it, but the fallback finds "SDM" in any case; the
    // type the parser cannot name becomes a Siglent multimeter.
    sim.setIdn("ACME,sdm9000,1");
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(state.deviceIdCopy(), "ACME,sdm9000,1");
    EXPECT_EQ(state.deviceType.load(), DeviceType::SiglentDmm);
    worker.stop();
}

TEST_F(UsbtmcWorker, IdentificationFailureAndEndpointsWithoutBulkOut) {
    sim.setOnlyBulkIn(true);
    worker.start(deviceConnected);
    ASSERT_TRUE(waitLine("[USBTMC] Trying device path: /dev/bus/usb/001/007"));
    ASSERT_TRUE(waitUntil([&] { return status() == WorkerStatus::Idle; }));
    EXPECT_EQ(sim.openHandles(), 0);
    EXPECT_FALSE(log.contains("[USBTMC] Opened"));

    sim.setOnlyBulkIn(false);
    sim.setSilent("*IDN?", true);
    ASSERT_TRUE(waitLine("[USBTMC] *IDN? query failed"));
    EXPECT_FALSE(deviceConnected.load());

    sim.setSilent("*IDN?", false);
    ASSERT_TRUE(waitConnected());
    worker.stop();
}

TEST_F(UsbtmcWorker, WaitsWhileAnotherSourceHoldsTheDevice) {
    deviceConnected = true;
    worker.start(deviceConnected);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(status(), WorkerStatus::Idle);
    EXPECT_EQ(sim.opens(), 0);

    deviceConnected = false;
    ASSERT_TRUE(waitConnected());
    worker.stop();
}

TEST(UsbtmcPresence, FalseOnThisMachineWithoutCrashing) {
    // The real backend: no instrument is attached to a test machine.
    EXPECT_FALSE(siglentUsbtmcPresent());
}

TEST(UsbtmcPresence, RealBackendRefusesAnAbsentDevice) {
    std::string error;
    EXPECT_EQ(gp::usb::transport().open("/dev/bus/usb/999/999", error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_STREQ(gp::usb::transport().name(), "libusb");
}

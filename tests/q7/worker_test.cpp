// Q7UsbThread against the simulated meter, with the panel bridge's feeds
// received by a test host.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <thread>

#include "q7/q7_gui_host.h"
#include "q7/q7_hid_link.h"
#include "q7/q7_pipe_frames.h"
#include "q7/q7_usb_thread.h"
#include "sim/q7_meter_sim.h"
#include "tests/acquisition/worker_checks.h"
#include "tests/q7/bridge_fixture.h"

using gp::sim::Q7MeterSim;
using namespace std::chrono_literals;
using Stream = gp::log::Stream;

namespace {

void putU16(Q7MeterSim::Record& r, size_t off, uint16_t v) {
    r[off] = static_cast<uint8_t>(v);
    r[off + 1] = static_cast<uint8_t>(v >> 8);
}
void putF32(Q7MeterSim::Record& r, size_t off, float f) {
    const uint32_t v = std::bit_cast<uint32_t>(f);
    for (int k = 0; k < 4; ++k) r[off + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Page 5 (a power page), 5 V and 0.5 A, D+ 0.6 V, D- 0.03 V (implausible).
Q7MeterSim::Record powerPage() {
    Q7MeterSim::Record r{};
    r[3] = 5;
    r[7] = 0x07;
    r[13] = 0x0D;
    r[60] = 0x3C;
    putF32(r, 9, 5.0f);
    putF32(r, 17, 0.5f);
    putU16(r, 44, 600);
    putU16(r, 46, 30);
    return r;
}

Q7MeterSim::Record portsAux() {
    Q7MeterSim::Record r{};
    putF32(r, 7, 31.5f);
    putU16(r, 15, 5000);
    putU16(r, 17, 1000);
    putU16(r, 57, 9000);
    putU16(r, 59, 2000);
    return r;
}

// A switch frame of the panel host: the pair (a, 0) and its click's time.
std::vector<uint8_t> switchFrame(uint8_t a, int64_t clickNs) {
    const auto payload = gp::q7::encodeSwitchRequest(a, 0, clickNs);
    std::vector<uint8_t> frame{0x53, static_cast<uint8_t>(payload.size()), 0};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

}  // namespace

class Q7Worker : public gp::test::BridgeFixture {
protected:
    void SetUp() override {
        gp::q7::g_hid_diag_left = gp::q7::kHidDiagBudget;
        meter_->setName("Q7 Pro");
        meter_->setElectrical(powerPage());
        meter_->setAux(portsAux());
        transport_.add(meter_);
    }
    void TearDown() override { worker_.stop(); }

    int status() const { return static_cast<int>(worker_.status.load()); }
    bool connected() const { return connectionAnnounced(worker_, state_); }
    std::vector<std::string> console() const { return capture_.lines(Stream::Console); }
    bool logged(const std::string& line) const {
        auto l = console();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    void startAndWaitForSamples(uint64_t n) {
        worker_.start(flag_);
        ASSERT_TRUE(gp::test::waitUntil([&] { return state_.sampleCount.load() >= n; }));
    }
    std::vector<Q7MeterSim::Request> requestsOf(uint8_t command) const {
        std::vector<Q7MeterSim::Request> out;
        for (const auto& r : meter_->requests())
            if (r.command == command) out.push_back(r);
        return out;
    }

    gp::sim::FakeHidTransport transport_;
    gp::hid::ScopedTransport scoped_{transport_};
    std::shared_ptr<Q7MeterSim> meter_ = std::make_shared<Q7MeterSim>();
    MeterState state_;
    MeasurementQueue queue_;
    std::atomic<bool> flag_{false};
    Q7UsbThread worker_{state_, queue_};
};

TEST_F(Q7Worker, ConnectsIdentifiesPollsAndDisconnectsCleanly) {
    EXPECT_FALSE(worker_.running.load());
    EXPECT_EQ(status(), 0);
    startAndWaitForSamples(3);
    EXPECT_TRUE(connected());
    EXPECT_TRUE(flag_.load());
    EXPECT_TRUE(state_.connected.load());
    EXPECT_EQ(state_.deviceType.load(), DeviceType::Q7Meter);
    EXPECT_EQ(state_.deviceIdCopy(), "Orvik,Q7,Q7 Pro");
    EXPECT_EQ(state_.portNameCopy(), "HID");

    // Connect order: identify, switch FF 01, keep-alive, then electrical
    // before auxiliary in every cycle.
    const auto cmds = meter_->commands();
    ASSERT_GE(cmds.size(), 7u);
    EXPECT_EQ(std::vector<uint8_t>(cmds.begin(), cmds.begin() + 7),
              (std::vector<uint8_t>{0x01, 0xB1, 0x06, 0xA1, 0xA2, 0xA1, 0xA2}));
    const auto sw = requestsOf(0xB1);
    EXPECT_EQ(sw[0].p1, 0xFF);
    EXPECT_EQ(sw[0].p2, 0x01);
    EXPECT_EQ(meter_->badRequests(), 0);

    EXPECT_DOUBLE_EQ(state_.voltage.load(), 5.0);
    EXPECT_DOUBLE_EQ(state_.current.load(), 0.5);
    EXPECT_DOUBLE_EQ(state_.power.load(), 2.5);
    EXPECT_DOUBLE_EQ(state_.lastValue.load(), 5.0);
    EXPECT_EQ(state_.mode.load(), MeterMode::VoltsDC);
    EXPECT_TRUE(state_.q7ElectricalValid.load());
    EXPECT_TRUE(state_.peaksValid.load());
    EXPECT_DOUBLE_EQ(state_.peakPower.load(), 2.5);
    EXPECT_EQ(state_.q7ScreenPage.load(), 5);
    EXPECT_EQ(state_.q7StatusByte7.load(), 0x07);
    EXPECT_EQ(state_.q7StatusByte13.load(), 0x0D);
    EXPECT_EQ(state_.q7StatusByte60.load(), 0x3C);
    EXPECT_TRUE(state_.q7DataPlusValid.load());
    EXPECT_DOUBLE_EQ(state_.q7DataPlus.load(), 0.6);
    EXPECT_FALSE(state_.q7DataMinusValid.load());  // 0.03 V left it alone
    ASSERT_TRUE(gp::test::waitUntil([&] { return state_.q7PortsValid.load(); }));
    EXPECT_DOUBLE_EQ(state_.q7PortVoltage[0].load(), 5.0);
    EXPECT_DOUBLE_EQ(state_.q7PortCurrent[0].load(), 1.0);
    EXPECT_DOUBLE_EQ(state_.q7PortPower[3].load(), 18.0);
    EXPECT_DOUBLE_EQ(state_.temperatureC.load(), 31.5);
    EXPECT_TRUE(state_.q7TemperatureValid.load());

    MeasurementData d;
    ASSERT_TRUE(queue_.try_dequeue(d));
    EXPECT_TRUE(d.valid);
    EXPECT_DOUBLE_EQ(d.value, 5.0);
    EXPECT_EQ(d.mode, MeterMode::VoltsDC);
    EXPECT_GT(d.timestamp, 1600000000LL * 1000000000LL);

    const auto samples = state_.sampleCount.load();
    worker_.stop();
    EXPECT_EQ(status(), 0);
    EXPECT_FALSE(flag_.load());
    EXPECT_FALSE(state_.connected.load());
    EXPECT_EQ(state_.deviceType.load(), DeviceType::Unknown);
    EXPECT_EQ(state_.deviceIdCopy(), "");
    EXPECT_EQ(state_.portNameCopy(), "");
    EXPECT_DOUBLE_EQ(state_.voltage.load(), 0.0);
    EXPECT_DOUBLE_EQ(state_.q7PortVoltage[0].load(), 0.0);
    EXPECT_FALSE(state_.q7PortsValid.load());
    EXPECT_FALSE(state_.q7ElectricalValid.load());
    EXPECT_EQ(state_.q7ScreenPage.load(), 0);
    // Kept: temperature, peaks, counters, last value.
    EXPECT_DOUBLE_EQ(state_.temperatureC.load(), 31.5);
    EXPECT_DOUBLE_EQ(state_.peakPower.load(), 2.5);
    EXPECT_GE(state_.sampleCount.load(), samples);
    EXPECT_DOUBLE_EQ(state_.lastValue.load(), 5.0);
    EXPECT_EQ(meter_->openHandles(), 0);

    const auto l = console();
    const std::vector<std::string> head{"[Q7] Thread started", "[Q7] Connected VID_7A51 PID_5E7A",
                                        "[Q7] HID open ok, polling"};
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 3), head);
    EXPECT_TRUE(logged("[Q7] Info Q7 Pro"));
    EXPECT_EQ(l[l.size() - 2], "[Q7] Disconnected");
    EXPECT_EQ(l.back(), "[Q7] Thread exited");
    // Every line also reached gaugepost-q7.log.
    size_t q7File = 0;
    for (const auto& e : capture_.entries())
        if (e.stream == Stream::File && e.path.find("gaugepost-q7.log") != std::string::npos) ++q7File;
    EXPECT_EQ(q7File, l.size());
}

TEST(Q7MeterName, PrintableAsciiWithoutQuotesOrCommas) {
    struct Case {
        std::string bytes;
        std::string name;
    } const cases[] = {
        {"AB             ", "AB"},
        {"               ", ""},
        {std::string("Q7\0\0\0\0\0\0\0\0\0\0\0\0\0", 15), "Q7"},
        {"Q7,\"Pro\" 2    ", "Q7Pro 2"},
        {" X", " X"},
        {"Q7\x01ZZ", "Q7"},
        {"Q7\x7F", "Q7"},
        {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNO"},  // 15 bytes at most
    };
    for (const auto& c : cases) {
        uint8_t reply[63]{};
        std::copy_n(c.bytes.begin(), std::min<size_t>(c.bytes.size(), 15), reply + 3);
        EXPECT_EQ(gp::q7::meterNameFromReply(reply), c.name) << c.bytes;
    }
}

TEST_F(Q7Worker, BlankOrUnprintableNamesKeepTheDefaultId) {
    meter_->setName("               ");
    startAndWaitForSamples(1);
    EXPECT_EQ(state_.deviceIdCopy(), "Orvik,Q7,0");
    EXPECT_TRUE(logged("[Q7] Info "));
    worker_.stop();
    capture_.clear();
    meter_->setName("\x01Q7");
    startAndWaitForSamples(state_.sampleCount.load() + 1);
    EXPECT_EQ(state_.deviceIdCopy(), "Orvik,Q7,0");
    for (const auto& l : console()) EXPECT_EQ(l.rfind("[Q7] Info", 0), std::string::npos) << l;
}

TEST_F(Q7Worker, SolderingPageAndFallbackReadings) {
    Q7MeterSim::Record e{};
    e[3] = 6;
    putF32(e, 9, 5.0f);
    putF32(e, 17, std::numeric_limits<float>::quiet_NaN());
    putU16(e, 8, 500);
    e[10] = 1;
    putU16(e, 12, 300);
    Q7MeterSim::Record aux{};
    putU16(aux, 4, 3500);
    meter_->setElectrical(e);
    meter_->setAux(aux);
    startAndWaitForSamples(2);
    ASSERT_TRUE(gp::test::waitUntil([&] { return state_.q7TemperatureValid.load(); }));
    EXPECT_DOUBLE_EQ(state_.q7Temperature.load(), 350.0);
    EXPECT_DOUBLE_EQ(state_.temperatureC.load(), 350.0);
    EXPECT_FALSE(state_.q7PortsValid.load());
    EXPECT_DOUBLE_EQ(state_.voltage.load(), -0.5);
    EXPECT_DOUBLE_EQ(state_.current.load(), 0.3);
    EXPECT_NEAR(state_.power.load(), 0.15, 1e-12);
}

TEST_F(Q7Worker, KeepAliveEveryTwoSeconds) {
    worker_.start(flag_);
    ASSERT_TRUE(gp::test::waitUntil([&] { return requestsOf(0x06).size() >= 3; }));
    const auto ka = requestsOf(0x06);
    // Due 2 s after the last, the keep-alive goes out in the next poll
    // cycle: of the electrical polls made 2 s after the first request that
    // followed the last keep-alive, at most one comes before it.
    const auto all = meter_->requests();
    for (size_t i = 1; i < ka.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(ka[i].at - ka[i - 1].at).count();
        EXPECT_GE(gap, 1999) << i;
        const auto next = std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.at > ka[i - 1].at; });
        ASSERT_NE(next, all.end());
        EXPECT_LE(std::count_if(next, all.end(),
                                [&](const auto& r) {
                                    return r.command == 0xA1 && r.at >= next->at + 2s && r.at < ka[i].at;
                                }),
                  1)
            << i;
    }
}

TEST_F(Q7Worker, EightFailedPollsKeepTheConnectionNineEndIt) {
    meter_->refuse(0xA1, 8);
    startAndWaitForSamples(1);
    EXPECT_TRUE(connected());
    EXPECT_FALSE(logged("[Q7] Electrical poll failed - disconnect"));

    meter_->refuse(0xA1, 9);
    ASSERT_TRUE(gp::test::waitUntil([&] { return !flag_.load(); }));
    EXPECT_TRUE(logged("[Q7] Electrical poll failed - disconnect"));
    EXPECT_TRUE(logged("[Q7] Last electrical poll: write: report refused"));
    EXPECT_TRUE(logged("[Q7] Disconnected"));
    EXPECT_EQ(status(), 0);
    EXPECT_FALSE(state_.connected.load());
    EXPECT_EQ(state_.deviceType.load(), DeviceType::Unknown);
    EXPECT_EQ(state_.deviceIdCopy(), "");
    EXPECT_FALSE(state_.q7ElectricalValid.load());
    EXPECT_EQ(meter_->openHandles(), 0);
    // After the pause it connects again.
    ASSERT_TRUE(gp::test::waitUntil([&] { return connected(); }));
}

TEST_F(Q7Worker, AnUnpluggedMeterEndsTheConnectionAndIsFoundAgain) {
    startAndWaitForSamples(1);
    meter_->unplug();
    ASSERT_TRUE(gp::test::waitUntil([&] { return !flag_.load(); }));
    EXPECT_TRUE(logged("[Q7] Electrical poll failed - disconnect"));
    EXPECT_TRUE(logged("[Q7] Last electrical poll: write: device removed"));
    EXPECT_FALSE(state_.connected.load());
    meter_->plug();
    ASSERT_TRUE(gp::test::waitUntil([&] { return connected(); }));
    EXPECT_TRUE(flag_.load());
}

TEST_F(Q7Worker, BusyMeterIsReportedAndKeepsItsIdentity) {
    meter_->setOpenError(gp::hid::OpenError::Busy);
    worker_.start(flag_);
    ASSERT_TRUE(gp::test::waitUntil([&] { return status() == static_cast<int>(WorkerStatus::Busy); }));
    EXPECT_TRUE(state_.q7Busy.load());
    EXPECT_EQ(state_.deviceType.load(), DeviceType::Q7Meter);
    EXPECT_EQ(state_.deviceIdCopy(), "Orvik,Q7,0");
    EXPECT_EQ(state_.portNameCopy(), "HID");
    EXPECT_FALSE(state_.connected.load());
    EXPECT_FALSE(flag_.load());
    EXPECT_TRUE(logged("[Q7] Device present but busy (OrvikTool holds USB)"));
    meter_->setOpenError(gp::hid::OpenError::None);
    ASSERT_TRUE(gp::test::waitUntil([&] { return connected(); }));
    EXPECT_FALSE(state_.q7Busy.load());
}

TEST_F(Q7Worker, AnotherSourceHoldingTheFlagKeepsItIdle) {
    flag_.store(true);
    worker_.start(flag_);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(meter_->openCount(), 0);
    flag_.store(false);
    ASSERT_TRUE(gp::test::waitUntil([&] { return connected(); }));
}

TEST_F(Q7Worker, RequestStopDuringAWaitEndsTheThreadPromptly) {
    meter_->unplug();
    worker_.start(flag_);
    ASSERT_TRUE(gp::test::waitUntil([&] { return logged("[Q7] Thread started") && status() == 0; }));
    std::this_thread::sleep_for(300ms);  // inside the 2000 ms wait
    worker_.requestStop();
    EXPECT_FALSE(worker_.running.load());
    worker_.stop();
    EXPECT_TRUE(logged("[Q7] Thread exited"));
    worker_.stop();  // a second stop returns at once
}

TEST_F(Q7Worker, RecordsReachTheHostElectricalFirstAndSwitchesReachTheMeter) {
    connectHost();
    ASSERT_TRUE(makeReady());
    // Ten switch presses in one message, faster than a person presses: they
    // reach the meter in order, a gap apart, the first at once; those that
    // would wait too long for their turn are dropped with a line, and each
    // counts as a click not taken.
    const uint64_t notTakenBefore = q7GuiHostClicksNotTaken();
    std::vector<uint8_t> burst;
    for (uint8_t k = 1; k <= 10; ++k) burst.insert(burst.end(), {0x53, 2, 0, k, static_cast<uint8_t>(0x10 + k)});
    hostSend(burst);
    worker_.start(flag_);
    ASSERT_TRUE(gp::test::waitUntil([&] { return logged("[Q7] switch 01 11 -> ok"); }));
    ASSERT_TRUE(gp::test::waitUntil([&] {
        const auto l = console();
        return std::any_of(l.begin(), l.end(), [](const std::string& x) {
            return x.ends_with("-> dropped (too late)") || x.ends_with("-> dropped (stale)");
        });
    }));
    // A press a person could make, a moment later (once those of the burst
    // still waiting have had their turns), goes out.
    std::this_thread::sleep_for(800ms);
    hostSend({0x53, 2, 0, 0x21, 0x22});
    ASSERT_TRUE(gp::test::waitUntil([&] { return requestsOf(0xB1).back().p1 == 0x21; }));
    const auto sw = requestsOf(0xB1);
    EXPECT_EQ(sw[0].p1, 0xFF) << "the connection's own switch";
    ASSERT_GE(sw.size(), 3u);
    EXPECT_LE(sw.size(), 5u) << "a press that waits 750 ms or more for its turn is stale";
    EXPECT_EQ(sw[1].p1, 1);
    for (size_t k = 1; k + 1 < sw.size(); ++k) {
        EXPECT_EQ(sw[k].p2, 0x10 + sw[k].p1);
        if (k > 1) {
            EXPECT_GT(sw[k].p1, sw[k - 1].p1) << "in order";
        }
    }
    // The gap counts from the moment the last switch reached the meter, in
    // whole milliseconds.
    for (size_t k = 2; k < sw.size(); ++k)
        EXPECT_GE(sw[k].at - sw[k - 1].at, std::chrono::milliseconds(249)) << k;
    // Of the eleven presses, those that did not reach the meter are shown.
    EXPECT_EQ(q7GuiHostClicksNotTaken() - notTakenBefore, 11 - (sw.size() - 1));

    std::vector<uint8_t> types;
    while (types.size() < 8) {
        const auto m = hostReceive();
        ASSERT_EQ(m.size(), 66u);
        types.push_back(m[0]);
        if (m[0] == 2) {
            EXPECT_EQ(m[3 + 3], 5);  // the electrical record, unchanged
        }
    }
    EXPECT_EQ(types, (std::vector<uint8_t>{2, 3, 2, 3, 2, 3, 2, 3}));
}

// A switch request counts its age from the click that made it: one whose
// click was over half a second ago when the worker takes it (it waited
// behind a stall) never reaches the meter and counts as a click not taken;
// a fresh one goes at once.
TEST_F(Q7Worker, ASwitchRequestWhoseClickIsOverHalfASecondOldIsDroppedAndShown) {
    connectHost();
    ASSERT_TRUE(makeReady());
    worker_.start(flag_);
    ASSERT_TRUE(gp::test::waitUntil([&] { return !requestsOf(0xA2).empty(); }));
    auto request = [](uint8_t a, int64_t agoMs) { return switchFrame(a, gp::q7::pipeClockNs() - agoMs * 1'000'000); };
    const uint64_t before = q7GuiHostClicksNotTaken();
    hostSend(request(0x31, 600));
    ASSERT_TRUE(gp::test::waitUntil([&] { return q7GuiHostClicksNotTaken() == before + 1; }));
    hostSend(request(0x32, 0));
    ASSERT_TRUE(gp::test::waitUntil([&] { return requestsOf(0xB1).back().p1 == 0x32; }));
    for (const auto& r : requestsOf(0xB1)) EXPECT_NE(r.p1, 0x31) << "the stale click reached the meter";
    EXPECT_EQ(q7GuiHostClicksNotTaken(), before + 1);
}

// A switch request is served between the poll's transactions: one that
// comes while the meter is slow to answer the electrical record goes right
// after that read, before the auxiliary one, not only once the whole poll
// is done.
TEST_F(Q7Worker, ASwitchRequestGoesBetweenThePollsTransactions) {
    connectHost();
    ASSERT_TRUE(makeReady());
    worker_.start(flag_);
    ASSERT_TRUE(gp::test::waitUntil([&] { return !requestsOf(0xA2).empty(); }));
    // Caught in a read, its request the meter's last: the electrical one,
    // else let go and caught again.
    size_t heldAt = 0;
    for (int tries = 0; tries < 20 && heldAt == 0; ++tries) {
        const size_t before = meter_->requests().size();
        meter_->holdReadsUntil(gp::sim::SimClock::time_point::max());
        uint8_t caught = 0;
        ASSERT_TRUE(gp::test::waitUntil([&] {
            const auto r = meter_->requests();
            if (r.size() <= before || (r.back().command != 0xA1 && r.back().command != 0xA2)) return false;
            caught = r.back().command;
            heldAt = r.size();
            return true;
        }));
        if (caught == 0xA1) break;
        heldAt = 0;
        meter_->holdReadsUntil(gp::sim::SimClock::now());
    }
    ASSERT_GT(heldAt, 0u) << "never caught in the electrical read";
    hostSend(switchFrame(0x51, gp::q7::pipeClockNs()));
    // The request is with the bridge before the read is answered.
    std::this_thread::sleep_for(50ms);
    meter_->holdReadsUntil(gp::sim::SimClock::now());
    ASSERT_TRUE(gp::test::waitUntil([&] { return meter_->requests().size() > heldAt; }));
    const auto r = meter_->requests();
    EXPECT_EQ(r[heldAt].command, 0xB1) << "the switch waited for the rest of the poll";
    EXPECT_EQ(r[heldAt].p1, 0x51);
}

// A click made while the worker is held in a slow poll waits in the
// bridge's queue, which knows when it was made: once it can no longer reach
// the meter in time, the window's next look for clicks not taken (every
// frame) drops it and shows it, while the worker is still held; it never
// reaches the meter.
TEST_F(Q7Worker, AClickWaitingBehindASlowPollIsShownNotTakenAtItsBoundByTheBridge) {
    connectHost();
    ASSERT_TRUE(makeReady());
    worker_.start(flag_);
    ASSERT_TRUE(gp::test::waitUntil([&] { return !requestsOf(0xA2).empty(); }));
    const size_t before = meter_->requests().size();
    meter_->holdReadsUntil(gp::sim::SimClock::time_point::max());
    ASSERT_TRUE(gp::test::waitUntil([&] {
        const auto r = meter_->requests();
        return r.size() > before && (r.back().command == 0xA1 || r.back().command == 0xA2);
    }));
    const uint64_t notTaken = q7GuiHostClicksNotTaken();
    // Made a while ago, so its bound comes soon.
    hostSend(switchFrame(0x61, gp::q7::pipeClockNs() - 450'000'000));
    ASSERT_TRUE(gp::test::waitUntil([&] { return q7GuiHostClicksNotTaken() == notTaken + 1; }));
    const size_t heldRequests = meter_->requests().size();
    EXPECT_EQ(capture_.count("[Q7GUI] switch request dropped (stale): 97 0"), 1u);
    meter_->holdReadsUntil(gp::sim::SimClock::now());
    ASSERT_TRUE(gp::test::waitUntil([&] { return meter_->requests().size() > heldRequests + 2; }));
    const auto lines = console();
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("[Q7] switch 61");
    })) << "the worker got it too";
    for (const auto& r : requestsOf(0xB1)) EXPECT_NE(r.p1, 0x61) << "a click shown not taken reached the meter";
    EXPECT_EQ(q7GuiHostClicksNotTaken(), notTaken + 1);
}

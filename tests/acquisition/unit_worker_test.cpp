/*
 * These tests run the real UNI-T worker thread against simulated bridges and meters, from the scan
 * through the probe and the connected loop to the disconnect. A test plugs in a bridge, starts the
 * worker with a shared connected flag, then waits on the log, the meter state or the measurement
 * queue, since all of these change on another thread. The simulator's record of writes and reads
 * shows what went over the line and when. The shared flag lets only one source own the connection,
 * and a separate global flag marks the bridge as in use from the probe onwards.
 */
#include "acquisition/unit_hid_thread.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

#include "acquisition/unit_hid_link.h"
#include "common/log.h"
#include "sim/unit_bridge_sim.h"
#include "tests/acquisition/worker_checks.h"
#include "tests/testkit/testkit.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using gp::sim::UnitBridgeKind;
using gp::sim::UnitBridgeSim;
using gp::test::waitUntil;

namespace {

// The length 04 00 is low byte first and counts what follows it. The last two bytes are the sum
// from the length on, also low byte first: 0x04 + 0x00 + 0x0A + 0x01 = 0x0F.
const Bytes kUt171Stream = {0xAB, 0xCD, 0x04, 0x00, 0x0A, 0x01, 0x0F, 0x00};
// This frame form has a one-byte length, and its sum includes the AB CD header and goes high byte
// first: 0xAB + 0xCD + 0x03 + 0x5E = 0x1D9.
const Bytes kMeasure = {0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9};
constexpr const char* kNoResponse = "[UNI-T] No UT61+/UT161/UT171/UT181/UT880 response \xE2\x80\x94 leaving HID device";

// Members are destroyed in reverse order, so the worker, declared last, goes first while the
// state, queue, flag and transport it works with still exist. A new member that the worker uses
// must be declared above it.
class UnitWorker : public ::testing::Test {
protected:
    // The bridge member always points at the last bridge plugged, and the helpers below read that
    // one. The default chunk of 63 is the most data a CP2110 report can carry; smaller chunks make
    // frames arrive in pieces.
    std::shared_ptr<UnitBridgeSim> plug(UnitBridgeKind kind, std::shared_ptr<gp::sim::UnitMeterModel> meter,
                                        size_t chunk = 63) {
        bridge = std::make_shared<UnitBridgeSim>(kind, std::move(meter));
        bridge->setChunkSize(chunk);
        fake.add(bridge);
        return bridge;
    }

    bool connects() {
        return waitUntil([&] { return connectionAnnounced(worker, state); });
    }

    // Every UART request of the given bytes, with its time.
    std::vector<gp::sim::SimClock::time_point> requestsOf(const Bytes& req) {
        std::vector<gp::sim::SimClock::time_point> out;
        for (const auto& w : bridge->writes()) {
            // UART data starts after the count byte on a CP2110, and after the zero id and the
            // count on a CH9329. Only a prefix is compared, because CH9329 reports are padded to
            // 65 bytes. The size test comes first so that the compared range never runs past the
            // report.
            const size_t at = bridge->info().vendorId == 0x10C4 ? 1 : 2;
            if (w.bytes.size() >= at + req.size() && Bytes(w.bytes.begin() + at, w.bytes.begin() + at + req.size()) == req)
                out.push_back(w.at);
        }
        return out;
    }

    // Takes the oldest queued reading. If the wait times out, the default-built value is returned
    // without a failure being raised here, so callers have to check the contents.
    MeasurementData nextReading() {
        MeasurementData d;
        waitUntil([&] { return queue.try_dequeue(d); });
        return d;
    }

    // Checks both flags, since ending a connection must release the shared flag for other sources
    // as well as the session flag that the presence check relies on.
    void expectDisconnected() {
        expectConnectionEnded(worker, state, flag);
        EXPECT_FALSE(g_unit_hid_session.load());
        EXPECT_TRUE(log.contains("[UNI-T] Disconnected"));
    }

    gp::log::Capture log;
    gp::sim::FakeHidTransport fake;
    gp::hid::ScopedTransport scope{fake};
    std::shared_ptr<UnitBridgeSim> bridge;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> flag{false};
    UnitHidThread worker{state, queue};
};

// One simulated meter with the bridge that carries it and the identity and first reading the
// worker should derive from it. The expected value is in base units, after any prefix in the
// meter's unit text has been applied.
struct MeterCase {
    const char* name;
    UnitBridgeKind kind;
    size_t chunk;
    std::function<std::shared_ptr<gp::sim::UnitMeterModel>()> make;
    const char* deviceId;
    DeviceType type;
    MeterMode mode;
    double value;
    bool polled = true;  // a request goes out every 200 ms while connected
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const MeterCase& c, std::ostream* os) { *os << c.name; }

class UnitMeters : public UnitWorker, public ::testing::WithParamInterface<MeterCase> {};

TEST_P(UnitMeters, IdentifiedAndStreaming) {
    const MeterCase& c = GetParam();
    plug(c.kind, c.make(), c.chunk);
    worker.start(flag);
    ASSERT_TRUE(connects());
    EXPECT_TRUE(flag.load());
    EXPECT_TRUE(state.connected.load());
    EXPECT_EQ(state.deviceType.load(), c.type);
    EXPECT_EQ(state.deviceIdCopy(), c.deviceId);
    const char* label = c.kind == UnitBridgeKind::Cp2110 ? "HID-CP2110" : "HID-CH9329";
    EXPECT_EQ(state.portNameCopy(), label);
    EXPECT_TRUE(log.contains(std::string("[UNI-T] Found HID ") +
                             (c.kind == UnitBridgeKind::Cp2110 ? "(CP2110)" : "(CH9329)")));
    if (c.kind == UnitBridgeKind::Cp2110) {
        EXPECT_TRUE(bridge->uartReady());
    }

    // This is the first reading after the connection. The state is compared with the same numbers,
    // which holds because the simulated meter keeps sending one unchanged reading.
    const MeasurementData d = nextReading();
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_DOUBLE_EQ(d.value, c.value);
    EXPECT_EQ(state.mode.load(), c.mode);
    EXPECT_DOUBLE_EQ(state.lastValue.load(), c.value);
    EXPECT_GE(state.sampleCount.load(), 1u);
    // The count is taken once the connection is up, so requests from the probe are not mistaken
    // for polling.
    const size_t sent = bridge->uartReceived().size();
    if (c.polled) {
        EXPECT_TRUE(waitUntil([&] { return bridge->uartReceived().size() > sent; }));
    } else {
        // 450 ms covers two polling periods of 200 ms, so a meter polled by mistake would be
        // caught. It is also well below the 2 s after which a UT171 stream request is renewed.
        std::this_thread::sleep_for(450ms);
        EXPECT_EQ(bridge->uartReceived().size(), sent);
    }

    worker.stop();
    expectDisconnected();
    EXPECT_EQ(bridge->openHandles(), 0);
}

std::shared_ptr<gp::sim::UnitMeterModel> ut17x(gp::sim::Ut17xMeter::Model m, const char* name) {
    return std::make_shared<gp::sim::Ut17xMeter>(m, name);
}

// Each family appears with its own framing, and the small chunks of 3, 5 and 7 bytes force the
// worker to join frames across reports. Ut61SilentToNameCh9329 expects the general name UNI-T in
// the id, yet the same reading as the named meter. The families marked false stream by themselves
// and are not polled.
INSTANTIATE_TEST_SUITE_P(
    Models, UnitMeters,
    ::testing::Values(
        MeterCase{"Ut61EPlusCp2110", UnitBridgeKind::Cp2110, 63, [] { return std::make_shared<gp::sim::Ut61PlusMeter>(); },
                  "UNIT,UT61E+,,0", DeviceType::UnitDmm, MeterMode::VoltsDC, 1.2345},
        MeterCase{"Ut61SilentToNameCh9329", UnitBridgeKind::Ch9329, 5,
                  [] { return std::make_shared<gp::sim::Ut61PlusMeter>("UT61", false); }, "UNIT,UNI-T,,0",
                  DeviceType::UnitDmm, MeterMode::VoltsDC, 1.2345},
        MeterCase{"Ut171Ch9329", UnitBridgeKind::Ch9329, 63,
                  [] { return ut17x(gp::sim::Ut17xMeter::Model::Ut171, "UT171B"); }, "UNIT,UT171B,,0",
                  DeviceType::UnitDmm, MeterMode::VoltsDC, 1.5, false},
        MeterCase{"Ut181Cp2110Split", UnitBridgeKind::Cp2110, 7,
                  [] { return ut17x(gp::sim::Ut17xMeter::Model::Ut181, "UT181A"); }, "UNIT,UT181A,,0",
                  DeviceType::UnitDmm, MeterMode::VoltsDC, 1.5, false},
        MeterCase{"Ut181KiloOhmCh9329", UnitBridgeKind::Ch9329, 63,
                  [] {
                      auto m = std::make_shared<gp::sim::Ut17xMeter>(gp::sim::Ut17xMeter::Model::Ut181, "UT181A");
                      // The unit k~ means the float is scaled by 1000 to ohms. The expected value
                      // widens the same float, because 4.7f is really about 4.6999998 and a plain
                      // 4700.0 would fail the comparison.
                      m->setReading(4.7f, 3, 0, 0, "k~");
                      return m;
                  },
                  "UNIT,UT181A,,0", DeviceType::UnitDmm, MeterMode::Ohms, double(4.7f) * 1e3, false},
        MeterCase{"Ut181MinMaxCp2110", UnitBridgeKind::Cp2110, 63,
                  [] {
                      auto m = std::make_shared<gp::sim::Ut17xMeter>(gp::sim::Ut17xMeter::Model::Ut181, "UT181A");
                      // Of the four values only the first, 431.02, is expected as the reading.
                      // With mVDC it becomes about 0.43102 V.
                      m->setUt181MinMax({431.02f, 440.5f, 431.5f, 420.25f}, 2, 0, "mVDC");
                      return m;
                  },
                  "UNIT,UT181A,,0", DeviceType::UnitDmm, MeterMode::VoltsDC, double(431.02f) * 1e-3, false},
        MeterCase{"Ut8804Cp2110", UnitBridgeKind::Cp2110, 63,
                  [] {
                      auto m = std::make_shared<gp::sim::Ut8804Meter>();
                      // 4700 is exact as a float and no unit text is passed, so the expected value
                      // needs neither widening nor scaling.
                      m->setReading(0x52, 4700.0f);
                      return m;
                  },
                  "UNIT,UT8804E,,0", DeviceType::UnitUt880, MeterMode::Ohms, 4700.0},
        MeterCase{"Ut8804MillivoltsCh9329", UnitBridgeKind::Ch9329, 63,
                  [] {
                      auto m = std::make_shared<gp::sim::Ut8804Meter>();
                      m->setReading(0x41, 431.02f, "mVDC");
                      return m;
                  },
                  "UNIT,UT8804E,,0", DeviceType::UnitUt880, MeterMode::VoltsDC, double(431.02f) * 1e-3},
        MeterCase{"Ut8802Ch9329", UnitBridgeKind::Ch9329, 3, [] { return std::make_shared<gp::sim::Ut8802Meter>(); },
                  "UNIT,UT8802,,0", DeviceType::UnitUt880, MeterMode::VoltsDC, 0.001234, false}),
    [](const ::testing::TestParamInfo<MeterCase>& i) { return std::string(i.param.name); });

// A bridge whose meter never answers must be given up after the whole probe. Until then the
// session flag makes the presence check answer without touching the system; afterwards enumeration
// is used again.
TEST_F(UnitWorker, SilentMeterLeavesTheBridge) {
    plug(UnitBridgeKind::Cp2110, std::make_shared<gp::sim::SilentMeter>());
    const auto t0 = std::chrono::steady_clock::now();
    worker.start(flag);
    ASSERT_TRUE(waitUntil([&] { return log.contains("[UNI-T] Found HID (CP2110)"); }));
    EXPECT_TRUE(g_unit_hid_session.load());
    const int enumerations = fake.enumerateCount();
    EXPECT_TRUE(unitHidMeterPresent());  // from the session, not the system
    EXPECT_EQ(fake.enumerateCount(), enumerations);
    EXPECT_EQ(worker.status.load(), WorkerStatus::Scanning);

    ASSERT_TRUE(waitUntil([&] { return log.contains(kNoResponse); }));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 4500ms);  // all six stages ran
    EXPECT_EQ(log.lines(gp::log::Stream::ConsoleError).back(), kNoResponse);
    // The flag is cleared after the log line is written, so it needs its own wait. The checks
    // after it rely on the worker having let go of the bridge.
    EXPECT_TRUE(waitUntil([&] { return !g_unit_hid_session.load(); }));
    EXPECT_EQ(worker.status.load(), WorkerStatus::Idle);
    EXPECT_FALSE(flag.load());
    EXPECT_FALSE(state.connected.load());
    EXPECT_TRUE(unitHidMeterPresent());  // by enumeration again
    EXPECT_GT(fake.enumerateCount(), enumerations);

    // The probe's requests in order, each once.
    const auto uart = bridge->uartReceived();
    // There are six stages but five requests, each sent once, so at least one stage listens
    // without sending anything.
    ASSERT_EQ(uart.size(), 5u);
    // The first two requests use the one-byte length and the sum that includes the header: with
    // 0x5F the total is 0x1DA, one more than for the measure request.
    EXPECT_EQ(uart[0], (Bytes{0xAB, 0xCD, 0x03, 0x5F, 0x01, 0xDA}));
    EXPECT_EQ(uart[1], kMeasure);
    // From here on the length has two bytes and the sum leaves out AB CD: 0x04 + 0x16 + 0x5A =
    // 0x74, low byte first. The next two add up to 0x14 and 0x06 in the same way.
    EXPECT_EQ(uart[2], (Bytes{0xAB, 0xCD, 0x04, 0x00, 0x16, 0x5A, 0x74, 0x00}));
    EXPECT_EQ(uart[3], (Bytes{0xAB, 0xCD, 0x03, 0x00, 0x11, 0x14, 0x00}));
    EXPECT_EQ(uart[4], (Bytes{0xAB, 0xCD, 0x04, 0x00, 0x02, 0x00, 0x06, 0x00}));
}

TEST_F(UnitWorker, StopDuringProbe) {
    plug(UnitBridgeKind::Ch9329, std::make_shared<gp::sim::SilentMeter>());
    worker.start(flag);
    ASSERT_TRUE(waitUntil([&] { return log.contains("[UNI-T] Found HID (CH9329)"); }));
    // A full probe of a silent meter takes at least 4.5 s, so 300 ms after the bridge is found it
    // is still running. Stopping there must still log the no-response line, and everything is
    // checked without a wait because stop returns only when the thread is done.
    std::this_thread::sleep_for(300ms);
    worker.stop();
    EXPECT_TRUE(log.contains(kNoResponse));
    EXPECT_TRUE(log.contains("[UNI-T] Thread exited"));
    EXPECT_FALSE(g_unit_hid_session.load());
    EXPECT_EQ(bridge->openHandles(), 0);
}

// The worker has to take the shared flag only if it is still free at the end of a successful
// probe. Storing true blindly would leave two sources believing they own the connection.
TEST_F(UnitWorker, FlagTakenDuringProbeIsNotOverwritten) {
    plug(UnitBridgeKind::Cp2110, std::make_shared<gp::sim::Ut8804Meter>());
    worker.start(flag);
    // The probe's first request goes out after the worker's last look at the
    // flag before probing: another source connects while the probe runs.
    ASSERT_TRUE(waitUntil([&] { return !bridge->writes().empty(); }));
    flag.store(true);
    ASSERT_TRUE(waitUntil([&] { return log.contains("[UNI-T] Another source holds the device"); }));
    EXPECT_FALSE(log.contains("[UNI-T] Connected to"));
    EXPECT_FALSE(state.connected.load());
    EXPECT_EQ(state.deviceIdCopy(), "");
    EXPECT_TRUE(flag.load());
    // The handle count is read straight after this wait, so the device must be closed before the
    // session flag drops.
    EXPECT_TRUE(waitUntil([&] { return !g_unit_hid_session.load(); }));
    EXPECT_EQ(bridge->openHandles(), 0);
    worker.stop();
    EXPECT_TRUE(flag.load());  // only the holder clears it
}

// An overload has no number, so infinity stands for it. Its sign is kept only in the last value of
// the state.
struct OverloadCase {
    const char* name;
    std::function<std::shared_ptr<gp::sim::UnitMeterModel>()> make;
    MeterMode mode;
    double lastValue;  // the queue gets +infinity for every overload
};

void PrintTo(const OverloadCase& c, std::ostream* os) { *os << c.name; }

class UnitOverloads : public UnitWorker, public ::testing::WithParamInterface<OverloadCase> {};

TEST_P(UnitOverloads, SignGoesToLastValueOnly) {
    const OverloadCase& c = GetParam();
    plug(UnitBridgeKind::Ch9329, c.make());
    worker.start(flag);
    ASSERT_TRUE(connects());
    const MeasurementData d = nextReading();
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.value, std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(state.lastValue.load(), c.lastValue);
}

// The 2.5 is a decoy: it travels in the same frame as the overload bits, and a worker that ignored
// the bits would report it as a normal reading.
std::shared_ptr<gp::sim::UnitMeterModel> ut181Overload(uint8_t bits, const char* unit) {
    auto m = std::make_shared<gp::sim::Ut17xMeter>(gp::sim::Ut17xMeter::Model::Ut181, "UT181A");
    m->setReading(2.5f, 1, bits, 0, unit);
    return m;
}

// The display text alone carries the overload here. The cases place the decimal point differently
// or leave it out, so the text has to be recognised in each form, and a minus sign in front makes
// the last value negative.
std::shared_ptr<gp::sim::UnitMeterModel> ut61Display(uint8_t function, const char* display) {
    auto m = std::make_shared<gp::sim::Ut61PlusMeter>();
    m->setReading(function, 0x30, display);
    return m;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Meters, UnitOverloads,
    ::testing::Values(
        OverloadCase{"Ut181Negative", [] { return ut181Overload(gp::sim::Ut17xMeter::kUt181OverNegative, "VDC"); },
                     MeterMode::VoltsDC, -kInf},
        // The meter may set both bits: an overload all the same, never the float.
        OverloadCase{"Ut181BothBits",
                     [] {
                         using gp::sim::Ut17xMeter;
                         // With both bits set the positive one wins, so the last value is
                         // +infinity.
                         return ut181Overload(Ut17xMeter::kUt181OverPositive | Ut17xMeter::kUt181OverNegative, "M~");
                     },
                     MeterMode::Ohms, kInf},
        OverloadCase{"Ut61Positive", [] { return ut61Display(6, "  O.L"); }, MeterMode::Ohms, kInf},
        OverloadCase{"Ut61Negative", [] { return ut61Display(2, " -OL"); }, MeterMode::VoltsDC, -kInf},
        OverloadCase{"Ut61NegativePointFirst", [] { return ut61Display(3, " -.OL"); }, MeterMode::VoltsDC, -kInf}),
    [](const ::testing::TestParamInfo<OverloadCase>& i) { return std::string(i.param.name); });

TEST_F(UnitWorker, Ut171StreamRequestAtConnectAndEveryTwoSeconds) {
    plug(UnitBridgeKind::Cp2110, ut17x(gp::sim::Ut17xMeter::Model::Ut171, "UT171C"));
    worker.start(flag);
    ASSERT_TRUE(connects());
    ASSERT_TRUE(waitUntil([&] { return requestsOf(kUt171Stream).size() >= 3; }));
    const auto t = requestsOf(kUt171Stream);
    // The 10 ms below the nominal 2 s allows for timing jitter. This line bounds the gap from
    // below; the loop further down bounds how late each renewal may be.
    EXPECT_GE(t[2] - t[1], 1990ms);
    // Due 2 s after the last, the renewal goes out on the loop's next turn:
    // a poll of the line ends on an empty read, and of those returning
    // 2 s after the first read that followed the last renewal, at most one
    // comes before it.
    const auto reads = bridge->reads();
    // The reads are copied after the request times, so they cover every gap between two requests.
    // Starting at 1 includes the gap after the request sent at connection.
    for (size_t k = 1; k < t.size(); ++k) {
        const auto first = std::find_if(reads.begin(), reads.end(), [&](const auto& r) { return r.at > t[k - 1]; });
        ASSERT_NE(first, reads.end());
        // Say the first read after a renewal is at 10.01 s. One empty read at 12.02 s may still
        // come before the next request, but a second at 12.05 s would mean the loop went round
        // again without sending it. Counting turns in place of milliseconds keeps the check valid
        // on a slow machine.
        EXPECT_LE(std::count_if(first, reads.end(),
                                [&](const auto& r) { return r.bytes == 0 && r.at >= first->at + 2s && r.at < t[k]; }),
                  1)
            << k;
    }
    EXPECT_TRUE(requestsOf(kMeasure).size() == 1);  // the probe's only
}

// One connection is followed from identification through polling to a failed write.
TEST_F(UnitWorker, Ut61PollingCommaNameAndWriteFailure) {
    plug(UnitBridgeKind::Cp2110, std::make_shared<gp::sim::Ut61PlusMeter>("UT61E+,X"));
    worker.start(flag);
    ASSERT_TRUE(connects());
    // The id is a list of four fields separated by commas, so a comma inside the meter name
    // becomes an underscore. Kept as it is, it would shift the fields behind it.
    EXPECT_EQ(state.deviceIdCopy(), "UNIT,UT61E+_X,,0");
    ASSERT_TRUE(waitUntil([&] { return requestsOf(kMeasure).size() >= 4 && queue.size_approx() > 2; }));
    const auto t = requestsOf(kMeasure);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 199ms);

    // A single failed request is enough to end the connection; there is no retry. The next one is
    // due within 200 ms.
    bridge->failNextWrites(1);
    // The space after \x94 ends the hex escape. Without it the d of disconnect, a hex digit, would
    // be read as part of the escape.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[UNI-T] Write failed \xE2\x80\x94 disconnect"); }));
    EXPECT_TRUE(log.contains("[UNI-T] Write error: simulated write failure"));
    expectDisconnected();
    EXPECT_EQ(state.mode.load(), MeterMode::VoltsDC);  // mode and last value stay
    EXPECT_DOUBLE_EQ(state.lastValue.load(), 1.2345);
}

TEST_F(UnitWorker, ReadingsThatStopGetOneLinePerStop) {
    plug(UnitBridgeKind::Ch9329, std::make_shared<gp::sim::Ut61PlusMeter>());
    worker.start(flag);
    ASSERT_TRUE(connects());
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 2; }));
    MeasurementData d;
    expectOneLinePerStop(
        log, readingsStoppedLine("[UNI-T] "), [&] { bridge->setReadStall(true); },
        [&] {
            // The queue is emptied while reads are still stalled, so whatever is found in it later
            // proves that readings have resumed.
            while (queue.try_dequeue(d)) {
            }
            bridge->setReadStall(false);
        },
        [&] { return queue.size_approx() > 0; },
        [&] {
            // Requests go every 200 ms: twenty more span 3.8 s.
            const size_t r0 = requestsOf(kMeasure).size();
            return waitUntil([&] { return requestsOf(kMeasure).size() >= r0 + 20; });
        });
    // Missing readings alone do not end the connection: requests kept going out and no read or
    // write failed.
    EXPECT_EQ(worker.status.load(), WorkerStatus::Connected);
    EXPECT_TRUE(state.connected.load());
    worker.stop();
}

TEST_F(UnitWorker, UnplugEndsTheConnectionThenReconnects) {
    plug(UnitBridgeKind::Ch9329, std::make_shared<gp::sim::Ut61PlusMeter>());
    worker.start(flag);
    ASSERT_TRUE(connects());
    bridge->unplug();
    // The next read or the next request finds the device gone, whichever
    // the worker reaches first; each names why.
    const std::string readGone = "[UNI-T] Read error \xE2\x80\x94 disconnect";
    const std::string writeGone = "[UNI-T] Write failed \xE2\x80\x94 disconnect";
    ASSERT_TRUE(waitUntil([&] { return log.contains(readGone) || log.contains(writeGone); }));
    // The reason must belong to the path that was taken, a read or a write, so the expected text
    // is chosen by the line actually logged.
    EXPECT_TRUE(log.contains(log.contains(readGone) ? "[UNI-T] Read error: device removed"
                                                    : "[UNI-T] Write error: device removed"));
    expectDisconnected();
    // The same worker is still running, so the new connection comes from its own scan and not from
    // another start.
    bridge->plug();
    EXPECT_TRUE(connects());
}

TEST_F(UnitWorker, IdleWhileAnotherSourceHoldsTheFlag) {
    plug(UnitBridgeKind::Cp2110, std::make_shared<gp::sim::Ut61PlusMeter>());
    flag.store(true);
    worker.start(flag);
    // The worker must not even open the bridge while the flag is held, since opening could disturb
    // the source that owns it. Once the flag is released it connects without being started again.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(worker.status.load(), WorkerStatus::Idle);
    EXPECT_EQ(bridge->openCount(), 0);
    flag.store(false);
    EXPECT_TRUE(connects());
}

}  // namespace

/*
 * Runs a BLEThread against an in-memory Bluetooth stack and checks what it leaves in the log, the
 * MeterState, the queue and the shared device flag. A test puts peripherals on the fake adapter,
 * starts the worker and waits for a counter or log line that shows how far it has come; readings
 * then travel from sendNotification() through the callback thread into the queue. Two threads run
 * beside the test, so what the adapter advertises must be set before start(), and stop() or
 * drain() must come before results that have to be final. The last test checks the name filter
 * alone.
 */
#include "acquisition/ble_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "common/log.h"
#include "fake_ble_stack.h"
#include "tests/acquisition/worker_checks.h"
#include "tests/testkit/testkit.h"

using namespace std::chrono_literals;
using fakeble::FakePeripheral;
using gp::log::Stream;
using gp::test::waitUntil;

namespace {

// Header 0xF023 selects function 0, prefix 4 and three decimals; the value word 0x04D2 is 1234
// counts, so this reads as 1.234 V DC.
const gp::ble::ByteArray kVoltsReading = {0x23, 0xF0, 0x00, 0x00, 0xD2, 0x04};

gp::ble::Service owonService(std::vector<std::string> chars) {
    std::vector<gp::ble::Characteristic> cs;
    for (auto& c : chars) cs.emplace_back(c);
    return gp::ble::Service("0000FFF0-0000-1000-8000-00805F9B34FB", std::move(cs));
}

class BLEThreadTest : public ::testing::Test {
protected:
    BLEThreadTest() : override_(stack) {
        adapter = std::make_shared<fakeble::FakeAdapter>(cbs);
        stack.list = {adapter};
    }
    // The worker stops first so that it starts no more scans, then drain() lets the queued
    // callbacks finish. They hold bare pointers to the adapter and its peripherals, which are
    // destroyed before the callback thread is joined.
    ~BLEThreadTest() override {
        worker.stop();
        cbs.drain();
    }

    std::shared_ptr<FakePeripheral> addMeter(const std::string& name) {
        auto p = std::make_shared<FakePeripheral>(cbs, name);
        p->gatt = {gp::ble::Service("00001800-0000-1000-8000-00805f9b34fb", {}),
                   owonService({"0000fff1-0000-1000-8000-00805f9b34fb", "0000FFF4-0000-1000-8000-00805F9B34FB"})};
        adapter->advertising.push_back(p);
        return p;
    }
    WorkerStatus status() const { return worker.status.load(); }
    bool logged(Stream s, const std::string& line) const {
        for (const auto& l : log.lines(s))
            if (l == line) return true;
        return false;
    }
    // True only when all four connection fields are back at their resting values; the sample and
    // error counts are left out because they outlive a link.
    bool connectionFieldsClear() const {
        return !state.connected.load() && state.deviceType.load() == DeviceType::Unknown &&
               state.deviceIdCopy().empty() && state.portNameCopy().empty();
    }

    gp::log::Capture log;
    fakeble::CallbackThread cbs;
    fakeble::FakeStack stack;
    gp::ble::ScopedStack override_;
    std::shared_ptr<fakeble::FakeAdapter> adapter;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> deviceFlag{false};
    BLEThread worker{state, queue};
};

TEST_F(BLEThreadTest, MissingOrFailingAdaptersAreLoggedAndRetried) {
    const struct {
        std::vector<gp::ble::AdapterPtr> list;
        std::string error;
        std::string line;
    } cases[] = {
        {{}, "", "[BLE] No Bluetooth adapter found"},
        {{}, "org.freedesktop.DBus.Error.ServiceUnknown: no org.bluez",
         "[BLE] Adapter error: org.freedesktop.DBus.Error.ServiceUnknown: no org.bluez"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.clear();
        stack.list = c.list;
        stack.error = c.error;
        worker.start(deviceFlag);
        ASSERT_TRUE(waitUntil([&] { return logged(Stream::ConsoleError, c.line); }));
        EXPECT_EQ(status(), WorkerStatus::Idle);
        // Besides ending the run, this keeps the worker from reading stack.list and stack.error
        // while the next case replaces them, as the fake guards neither with a lock.
        worker.stop();
        EXPECT_EQ(log.texts().front(), "[BLE] Thread started");
        EXPECT_EQ(log.texts().back(), "[BLE] Thread exited");
        EXPECT_FALSE(deviceFlag.load());
    }
}

TEST_F(BLEThreadTest, ReadsAMeterFoundByNameUntilTheLinkDrops) {
    auto meter = addMeter("OWON B41T+");
    worker.start(deviceFlag);
    // notify() raises this counter before it stores anything, so the subscribed line can come a
    // little later and is waited for below.
    ASSERT_TRUE(waitUntil([&] { return meter->notifyCalls.load() == 1; }));
    EXPECT_TRUE(logged(Stream::Console, "[BLE] Found OWON meter: OWON B41T+"));
    EXPECT_TRUE(logged(Stream::Console, "[BLE] Connected to OWON B41T+"));
    EXPECT_TRUE(waitUntil([&] { return log.contains("[BLE] Subscribed to measurement notifications"); }));
    EXPECT_FALSE(log.contains("by service UUID"));
    EXPECT_FALSE(adapter->foundCallbackSet());
    EXPECT_EQ(adapter->scanStops.load(), 1);
    // The UUID texts go back as the stack reported them.
    EXPECT_EQ(meter->subscribedService(), "0000FFF0-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(meter->subscribedCharacteristic(), "0000FFF4-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(status(), WorkerStatus::Connected);
    EXPECT_TRUE(deviceFlag.load());
    EXPECT_TRUE(state.connected.load());
    EXPECT_EQ(state.deviceType.load(), DeviceType::BleMeter);
    EXPECT_EQ(state.deviceIdCopy(), "OWON B41T+ (BLE)");
    EXPECT_EQ(state.portNameCopy(), "BLE");

    // drain() below returns after all three payloads have been handled, so the counts are exact
    // without polling: one sample, and one error although two payloads are refused.
    meter->sendNotification(kVoltsReading);
    meter->sendNotification({0x23, 0xF0, 0x00, 0x00, 0xD2});        // too short: ignored
    meter->sendNotification({0xFF, 0xEF, 0x00, 0x00, 0xD2, 0x04});  // bad header
    cbs.drain();
    MeasurementData d;
    ASSERT_TRUE(queue.try_dequeue(d));
    EXPECT_DOUBLE_EQ(d.value, 1.234);
    EXPECT_EQ(d.mode, MeterMode::VoltsDC);
    EXPECT_TRUE(d.valid);
    EXPECT_GT(d.timestamp, 0);
    EXPECT_FALSE(queue.try_dequeue(d));
    EXPECT_EQ(state.sampleCount.load(), 1u);
    EXPECT_EQ(state.errorCount.load(), 1u);
    EXPECT_DOUBLE_EQ(state.lastValue.load(), 1.234);
    EXPECT_EQ(state.mode.load(), MeterMode::VoltsDC);

    // A full queue drops the reading but still counts it.
    while (queue.try_enqueue(makeReading(0.0, MeterMode::VoltsDC))) {
    }
    const size_t full = queue.size_approx();
    // 0xF09A is function 2, prefix 3 and two decimals, and 0x85DC is 1500 counts with the sign
    // set: -15.00 mA, or -0.015 A. The last value and mode move on although the queue size stays
    // the same.
    meter->sendNotification({0x9A, 0xF0, 0x00, 0x00, 0xDC, 0x85});
    cbs.drain();
    EXPECT_EQ(state.sampleCount.load(), 2u);
    EXPECT_DOUBLE_EQ(state.lastValue.load(), -0.015);
    EXPECT_EQ(state.mode.load(), MeterMode::AmpsDC);
    EXPECT_EQ(queue.size_approx(), full);
    while (queue.try_dequeue(d)) {
    }

    meter->dropLink();
    ASSERT_TRUE(waitUntil([&] { return logged(Stream::Console, "[BLE] Disconnected"); }));
    // The flag is waited for on its own because the log line does not prove that it has been
    // released yet.
    ASSERT_TRUE(waitUntil([&] { return !deviceFlag.load(); }));
    EXPECT_TRUE(connectionFieldsClear());
    EXPECT_GE(meter->disconnectCalls.load(), 1);
    // The old link's callback is gone.
    meter->sendNotification(kVoltsReading);
    cbs.drain();
    EXPECT_EQ(state.sampleCount.load(), 2u);
    // After the pause it scans again, and finds the meter again.
    EXPECT_TRUE(waitUntil([&] { return meter->connectCalls.load() == 2; }));
}

TEST_F(BLEThreadTest, NcvReadingAndReadingsThatStop) {
    auto meter = addMeter("OWON B41T+");
    worker.start(deviceFlag);
    ASSERT_TRUE(waitUntil([&] { return log.contains("[BLE] Subscribed to measurement notifications"); }));
    // Function code 13, prefix 4, no decimals, 3 counts.
    meter->sendNotification({0x60, 0xF3, 0x00, 0x00, 0x03, 0x00});
    cbs.drain();
    MeasurementData d;
    ASSERT_TRUE(queue.try_dequeue(d));
    EXPECT_EQ(d.mode, MeterMode::NCV);
    EXPECT_DOUBLE_EQ(d.value, 3.0);
    EXPECT_EQ(state.mode.load(), MeterMode::NCV);

    // The link stays up while the meter sends nothing.
    expectOneLinePerStop(
        log, readingsStoppedLine("[BLE] "), [] {},
        [&] {
            meter->sendNotification(kVoltsReading);
            cbs.drain();
        },
        [&] { return queue.try_dequeue(d); });
    EXPECT_EQ(status(), WorkerStatus::Connected);
    EXPECT_TRUE(state.connected.load());
}

TEST_F(BLEThreadTest, AFoundEventAfterTheScanTouchesNothingThatIsGone) {
    auto meter = addMeter("OWON B41T+");
    // Makes scanStop() keep a copy of the found callback, which callFoundLate() then runs when the
    // worker is already connected. The callback must cope with the scan being over and must not
    // start a second connection.
    adapter->callsFoundAfterStop = true;
    worker.start(deviceFlag);
    ASSERT_TRUE(waitUntil([&] { return meter->notifyCalls.load() == 1; }));
    adapter->callFoundLate();
    cbs.drain();
    EXPECT_EQ(meter->connectCalls.load(), 1);
    EXPECT_EQ(status(), WorkerStatus::Connected);
    EXPECT_EQ(state.deviceIdCopy(), "OWON B41T+ (BLE)");
}

TEST_F(BLEThreadTest, FindsAMeterByServiceUuidAfterTheScan) {
    // The name does not match the filter, but the service shows in the advertisement, which is
    // what services() returns before a connection. The worker therefore has to pick this meter
    // from the scan results.
    auto meter = addMeter("Meter-42");
    meter->advertised = {gp::ble::Service("0000FFF0-0000-1000-8000-00805F9B34FB", {})};
    worker.start(deviceFlag);
    ASSERT_TRUE(waitUntil([&] { return meter->notifyCalls.load() == 1; }));
    EXPECT_TRUE(logged(Stream::Console, "[BLE] Found OWON meter by service UUID: Meter-42"));
    EXPECT_FALSE(log.contains("[BLE] Found OWON meter: "));
    EXPECT_EQ(state.deviceIdCopy(), "Meter-42 (BLE)");
}

TEST_F(BLEThreadTest, IgnoresOtherDevices) {
    auto other = addMeter("CM210");
    other->gatt.clear();
    worker.start(deviceFlag);
    ASSERT_TRUE(waitUntil([&] { return adapter->scanStops.load() == 1; }));
    worker.stop();
    EXPECT_EQ(other->connectCalls.load(), 0);
}

// Each case builds its own stack, state and worker, so nothing from one failure can hide in the
// next. After a failed attempt the flag must be free again and the connection fields empty.
TEST(BLEThreadFailures, ConnectionsThatFailLeaveNoTrace) {
    const struct {
        const char* what;
        FakePeripheral::ConnectMode mode;
        std::string servicesError;
        bool keepNotify;
        std::vector<std::string> errLines;
    } cases[] = {
        {"connect throws", FakePeripheral::ConnectMode::Throws, "", true,
         {"[BLE] Connection failed: le-connection-abort-by-local"}},
        {"never connects", FakePeripheral::ConnectMode::StaysDown, "", true,
         {"[BLE] Not connected after connect()"}},
        {"no fff4", FakePeripheral::ConnectMode::Connects, "", false,
         {"[BLE] Could not find OWON notify characteristic"}},
        {"discovery throws", FakePeripheral::ConnectMode::Connects, "org.bluez.Error.Failed: gone", true,
         {"[BLE] Service discovery error: org.bluez.Error.Failed: gone",
          "[BLE] Could not find OWON notify characteristic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gp::log::Capture log;
        fakeble::CallbackThread cbs;
        fakeble::FakeStack stack;
        gp::ble::ScopedStack override_(stack);
        auto adapter = std::make_shared<fakeble::FakeAdapter>(cbs);
        auto meter = std::make_shared<FakePeripheral>(cbs, "BDM");
        meter->connectMode = c.mode;
        meter->servicesError = c.servicesError;
        meter->gatt = {owonService(c.keepNotify ? std::vector<std::string>{"fff4"}
                                                : std::vector<std::string>{"fff1", "fff2"})};
        adapter->advertising = {meter};
        stack.list = {adapter};
        MeterState state;
        MeasurementQueue queue;
        std::atomic<bool> flag{false};
        BLEThread worker(state, queue);
        worker.start(flag);
        // When discovery throws, two lines are due: the error itself, then the missing
        // characteristic.
        ASSERT_TRUE(waitUntil([&] { return log.lines(Stream::ConsoleError).size() >= c.errLines.size(); }));
        EXPECT_EQ(log.lines(Stream::ConsoleError), c.errLines);
        // The error line can appear before the clean-up ends, so the fields are read only once the
        // status is Idle and the flag is free.
        ASSERT_TRUE(waitUntil([&] { return worker.status.load() == WorkerStatus::Idle && !flag.load(); }));
        EXPECT_FALSE(state.connected.load());
        EXPECT_TRUE(state.deviceIdCopy().empty());
        EXPECT_TRUE(state.portNameCopy().empty());
        EXPECT_EQ(state.deviceType.load(), DeviceType::Unknown);
        EXPECT_FALSE(meter->isConnected());
        worker.stop();
        cbs.drain();
    }
}

TEST_F(BLEThreadTest, LeavesTheDeviceToAnotherSource) {
    auto meter = addMeter("OWON OW18E");
    // Once it may look, another source takes the device during the scan.
    adapter->onScanStop = [&] { deviceFlag.store(true); };
    // With the flag already set the worker must not even ask the stack for adapters, which the
    // zero call count below shows after 1.5 seconds.
    deviceFlag.store(true);
    worker.start(deviceFlag);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(stack.calls.load(), 0);
    EXPECT_EQ(status(), WorkerStatus::Idle);

    deviceFlag.store(false);
    ASSERT_TRUE(waitUntil([&] { return adapter->scanStops.load() == 1; }));
    // scanStops rises before onScanStop sets the flag, and a connect() would come after both; the
    // pause gives a wrong one time to show.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(meter->connectCalls.load(), 0);
    EXPECT_EQ(status(), WorkerStatus::Idle);
    EXPECT_TRUE(deviceFlag.load());
}

TEST_F(BLEThreadTest, DoesNotTakeADeviceFlagTakenWhileConnecting) {
    auto meter = addMeter("OWON B35T");
    // The fake runs this inside connect(), before it marks the link as up, so the flag is free
    // when the attempt starts and taken when it ends. The worker must then give up the link and
    // must not release a flag it does not own.
    meter->onConnect = [&] { deviceFlag.store(true); };
    worker.start(deviceFlag);
    ASSERT_TRUE(waitUntil([&] { return meter->disconnectCalls.load() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return status() == WorkerStatus::Idle; }));
    EXPECT_TRUE(deviceFlag.load());  // still the other source's
    EXPECT_EQ(meter->notifyCalls.load(), 0);
    EXPECT_TRUE(connectionFieldsClear());
}

TEST_F(BLEThreadTest, StopDuringTheScanEndsPromptly) {
    worker.start(deviceFlag);
    ASSERT_TRUE(waitUntil([&] { return adapter->scanStarts.load() == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(status(), WorkerStatus::Scanning);
    worker.stop();
    EXPECT_EQ(adapter->scanStops.load(), 1);
    EXPECT_EQ(log.texts().back(), "[BLE] Thread exited");
    EXPECT_EQ(status(), WorkerStatus::Idle);
}

TEST_F(BLEThreadTest, StopWhileConnectedDisconnectsFirst) {
    auto meter = addMeter("LILLIPUT X");
    worker.start(deviceFlag);
    ASSERT_TRUE(waitUntil([&] { return meter->notifyCalls.load() == 1; }));
    worker.requestStop();
    // requestStop() first and stop() second must give one disconnect between them, logged before
    // the thread's last line.
    worker.stop();
    const auto texts = log.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "[BLE] Disconnected");
    EXPECT_EQ(texts.back(), "[BLE] Thread exited");
    EXPECT_EQ(meter->disconnectCalls.load(), 1);
    EXPECT_TRUE(connectionFieldsClear());
    EXPECT_FALSE(deviceFlag.load());
}

TEST_F(BLEThreadTest, StopDuringASlowConnectEndsCleanly) {
    auto meter = addMeter("BDM");
    std::atomic<bool> inConnect{false};
    // Holds the worker inside connect(), so stop() arrives when the link is not up yet but is
    // about to be. stop() must return before this test ends, as the hook refers to the local
    // inConnect.
    meter->onConnect = [&] {
        inConnect.store(true);
        std::this_thread::sleep_for(500ms);
    };
    worker.start(deviceFlag);
    ASSERT_TRUE(waitUntil([&] { return inConnect.load(); }));
    worker.stop();
    EXPECT_TRUE(connectionFieldsClear());
    EXPECT_FALSE(deviceFlag.load());
    EXPECT_FALSE(meter->isConnected());
    EXPECT_EQ(log.texts().back(), "[BLE] Thread exited");
}

TEST_F(BLEThreadTest, StartTwiceAndStopUnstartedAreHarmless) {
    BLEThread idle(state, queue);
    idle.stop();
    worker.start(deviceFlag);
    // The second start() must not launch another thread; the single started line below proves it.
    worker.start(deviceFlag);
    ASSERT_TRUE(waitUntil([&] { return adapter->scanStarts.load() == 1; }));
    EXPECT_EQ(log.count("[BLE] Thread started"), 1u);
    worker.stop();
    worker.start(deviceFlag);  // a second run after a stop
    ASSERT_TRUE(waitUntil([&] { return adapter->scanStarts.load() == 2; }));
}

}  // namespace

// Near misses mark the edge: CM2100 matches but CM210 does not, b35t+ matches but B3 does not, and
// XBDM-2 matches in the middle.
TEST(OwonNames, FilterMatchesAnywhereWithoutCase) {
    const struct {
        const char* name;
        bool match;
    } cases[] = {
        {"OWON B41T+", true}, {"bdm", true},     {"Lilliput X", true}, {"XBDM-2", true},
        {"ow18e", true},      {"CM2100", true},  {"CM210", false},     {"B3", false},
        {"", false},          {"Mi Band", false}, {"b35t+", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isOwonMeterName(c.name), c.match) << c.name;
}

/*
 * Runs the FNIRSI worker on its real thread against a simulated meter behind a fake HID transport,
 * and checks what it leaves in the state, the queue, the connection flag and the log. A test
 * starts the worker, waits for the connection to be announced, then steers the simulator through
 * stalls, failures or unplugging and waits for the effect. The waits poll because the worker runs
 * on its own; fixed sleeps serve where something must not happen. The last tests build their own
 * transport, to go through product ids and to check the simulator itself.
 */
#include "acquisition/fnirsi_hid_thread.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/log.h"
#include "platform/hid.h"
#include "sim/fnb58_sim.h"
#include "tests/acquisition/worker_checks.h"
#include "tests/testkit/testkit.h"

using namespace std::chrono_literals;
using gp::sim::Fnb58Sample;
using gp::sim::Fnb58Sim;
using gp::test::waitUntil;

namespace {

// The samples differ by k in the last digit of each field, so a reading shows which sample it came
// from: voltages 512345 to 512348 decode to 5.12345 to 5.12348.
std::array<Fnb58Sample, 4> distinctSamples() {
    std::array<Fnb58Sample, 4> s{};
    for (uint32_t k = 0; k < 4; ++k)
        s[k] = {512345u + k, 123456u + k, uint16_t(1234 + k), uint16_t(567 + k), uint16_t(312 + k)};
    return s;
}

// Puts one simulated meter behind the transport that the worker will use. The worker is not
// started here, so a test can first change the simulator, the state or the flag.
class FnirsiWorker : public ::testing::Test {
protected:
    FnirsiWorker() {
        sim->setSamples(distinctSamples());
        fake.add(sim);
    }

    bool connects() {
        return waitUntil([&] { return connectionAnnounced(worker, state); });
    }

    // Empties the queue from the test's thread. While the meter streams, the worker may add more
    // readings right afterwards, so the result is a snapshot.
    std::vector<MeasurementData> drain() {
        std::vector<MeasurementData> out;
        MeasurementData d;
        while (queue.try_dequeue(d)) out.push_back(d);
        return out;
    }

    // Covers the live values that a disconnect clears. Peaks are left out because they outlast the
    // connection.
    void expectDisconnected() {
        expectConnectionEnded(worker, state, flag);
        EXPECT_EQ(state.voltage.load(), 0.0);
        EXPECT_EQ(state.temperatureC.load(), 0.0);
        EXPECT_TRUE(log.contains("[FNIRSI] Disconnected"));
    }

    // Members are destroyed in reverse order, so the worker goes first, while the flag, queue,
    // state, transport and log it works with still exist. Keep it declared last.
    gp::log::Capture log;
    gp::sim::FakeHidTransport fake;
    gp::hid::ScopedTransport scope{fake};
    std::shared_ptr<Fnb58Sim> sim = std::make_shared<Fnb58Sim>();
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> flag{false};
    FnirsiHIDThread worker{state, queue};
};

TEST_F(FnirsiWorker, ConnectsStreamsAndKeepsAlive) {
    worker.start(flag);
    ASSERT_TRUE(connects());
    EXPECT_EQ(fake.enumerateCount(), 1) << "connected on the first look";
    EXPECT_TRUE(flag.load());
    EXPECT_TRUE(state.connected.load());
    EXPECT_EQ(state.deviceType.load(), DeviceType::FnirsiUsbMeter);
    EXPECT_EQ(state.deviceIdCopy(), "FNB58 (USB)");
    EXPECT_EQ(state.portNameCopy(), "HID");
    EXPECT_TRUE(log.contains("[FNIRSI] Connected to FNB58"));

    ASSERT_TRUE(waitUntil([&] { return sim->stats().keepAlives.size() >= 2; }));
    const auto st = sim->stats();
    EXPECT_EQ(st.badPackets, 0);  // every packet 65 bytes, id 0, CRC right
    ASSERT_GE(st.commands.size(), 4u);
    EXPECT_EQ(st.commands[0], 0x81);
    EXPECT_EQ(st.commands[1], 0x82);
    for (size_t i = 2; i < st.commands.size(); ++i) EXPECT_EQ(st.commands[i], 0x83);
    const auto gap = st.keepAlives[1] - st.keepAlives[0];
    // Leaves 5 ms below the one-second period for jitter between the two time stamps.
    EXPECT_GE(gap, 995ms);
    // Due a second after the last, the keep-alive goes out on the loop's
    // next turn: of the reads returning a second after the first read that
    // followed the last one, at most one comes before it.
    const auto reads = sim->reads();
    // The reads are copied after st, so they include those that came before the second keep-alive.
    const auto firstRead = std::find_if(reads.begin(), reads.end(), [&](const auto& r) { return r.at > st.keepAlives[0]; });
    ASSERT_NE(firstRead, reads.end());
    // With the first read back at 0.01 s, this counts reads returning from 1.01 s up to the next
    // keep-alive. Two of them would mean that the loop took a turn with the keep-alive due and did
    // not send it.
    EXPECT_LE(std::count_if(firstRead, reads.end(),
                            [&](const auto& r) { return r.at >= firstRead->at + 1s && r.at < st.keepAlives[1]; }),
              1);
    EXPECT_EQ(st.keepAliveStops, 0);

    const auto readings = drain();
    ASSERT_GE(readings.size(), 8u);
    ASSERT_EQ(readings.size() % 4, 0u);
    for (size_t i = 0; i < readings.size(); ++i) {
        EXPECT_TRUE(readings[i].valid);
        EXPECT_EQ(readings[i].mode, MeterMode::VoltsDC);
        // Each report yields four readings in sample order, so reading 6 is sample 2 of the second
        // report: 512347 / 100000 = 5.12347.
        EXPECT_DOUBLE_EQ(readings[i].value, (512345 + i % 4) / 100000.0);
    }
    // The worker may have counted further samples since the queue was emptied, hence no exact
    // match.
    EXPECT_GE(state.sampleCount.load(), readings.size());
    // The state follows the fourth sample.
    EXPECT_DOUBLE_EQ(state.voltage.load(), 5.12348);
    EXPECT_DOUBLE_EQ(state.current.load(), 1.23459);
    // The samples carry no power of their own; it is the product of voltage and current from the
    // same sample.
    EXPECT_DOUBLE_EQ(state.power.load(), 5.12348 * 1.23459);
    EXPECT_DOUBLE_EQ(state.dataPlusVolts.load(), 1.237);
    EXPECT_DOUBLE_EQ(state.dataMinusVolts.load(), 0.570);
    EXPECT_DOUBLE_EQ(state.temperatureC.load(), 31.5);
    EXPECT_DOUBLE_EQ(state.lastValue.load(), 5.12348);
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 5.12348);

    worker.stop();
    expectDisconnected();
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 5.12348);  // peaks stay
    EXPECT_EQ(sim->openHandles(), 0);
    EXPECT_TRUE(log.contains("[FNIRSI] Thread exited"));
}

TEST_F(FnirsiWorker, ContractStartTwiceAndStopUnstarted) {
    worker.stop();  // never started: nothing to wait for
    // A stop requested before the first start must not carry over, or the run below would end
    // before it connects.
    worker.requestStop();
    worker.start(flag);
    worker.start(flag);  // already running: nothing
    ASSERT_TRUE(connects());
    EXPECT_EQ(log.count("[FNIRSI] Thread started"), 1u);
    worker.requestStop();
    // requestStop() does not promise that the thread has ended, so the test waits for the exit
    // line before starting again.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[FNIRSI] Thread exited"); }));
    worker.start(flag);  // joins the ended run, starts a new one
    ASSERT_TRUE(connects());
    EXPECT_EQ(log.count("[FNIRSI] Thread started"), 2u);
}

TEST_F(FnirsiWorker, ReadErrorLimitAndReconnect) {
    worker.start(flag);
    ASSERT_TRUE(connects());
    // Ten failed reads in a row are still tolerated; the eleven further down pass the limit and
    // end the connection.
    sim->failNextReads(10);
    const int reports = sim->stats().dataReports;
    ASSERT_TRUE(waitUntil([&] { return sim->stats().dataReports > reports + 2; }));
    EXPECT_EQ(worker.status.load(), WorkerStatus::Connected);
    EXPECT_FALSE(log.contains("Too many read errors"));

    sim->failNextReads(11);
    ASSERT_TRUE(waitUntil([&] { return log.contains("[FNIRSI] Too many read errors - disconnect"); }));
    EXPECT_TRUE(log.contains("[FNIRSI] Last read error: simulated read failure"));
    expectDisconnected();
    // Looked for again after the pause.
    ASSERT_TRUE(connects());
    // One open for each connection: the worker let go of the failed device and opened it anew.
    EXPECT_EQ(sim->openCount(), 2);
}

TEST_F(FnirsiWorker, ReadTimeOutsAreNoErrors) {
    worker.start(flag);
    ASSERT_TRUE(connects());
    sim->setReadStall(true);  // every read times out, 200 ms each
    // At 200 ms a read this gives about 12 timed-out reads, more than the 11 errors that end a
    // connection, so counting time-outs as errors would show here.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(worker.status.load(), WorkerStatus::Connected);
    EXPECT_FALSE(log.contains("Too many read errors"));
    EXPECT_TRUE(waitUntil([&] { return sim->stats().keepAlives.size() >= 2; }));  // sent through the silence
    // Readings left from before the stall would otherwise satisfy the wait below at once.
    drain();
    sim->setReadStall(false);
    EXPECT_TRUE(waitUntil([&] { return queue.size_approx() >= 4; }));
}

TEST_F(FnirsiWorker, ReadingsThatStopGetOneLinePerStop) {
    worker.start(flag);
    ASSERT_TRUE(connects());
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 4; }));
    // The callbacks in order: stop the readings, bring them back, tell whether they are back, and
    // wait through a silence.
    expectOneLinePerStop(
        log, readingsStoppedLine("[FNIRSI] "), [&] { sim->setReadStall(true); },
        [&] {
            // Emptied while the reads still stall, so that a non-empty queue afterwards means new
            // readings.
            drain();
            sim->setReadStall(false);
        },
        [&] { return queue.size_approx() > 0; },
        [&] {
            // Keep-alives go every second: four more span 3 s.
            const size_t k0 = sim->stats().keepAlives.size();
            // Counting keep-alives instead of sleeping also proves that the worker's loop keeps
            // turning during the silence.
            return waitUntil([&] { return sim->stats().keepAlives.size() >= k0 + 4; });
        });
    EXPECT_EQ(worker.status.load(), WorkerStatus::Connected);
    EXPECT_TRUE(state.connected.load());
    worker.stop();
}

TEST_F(FnirsiWorker, KeepAliveWriteFailureDisconnects) {
    worker.start(flag);
    ASSERT_TRUE(connects());
    // Both start commands must be out before the failure is set up, or it would hit one of them
    // instead of a keep-alive. Unlike reads, a single failed write ends the connection.
    ASSERT_TRUE(waitUntil([&] { return sim->stats().commands.size() >= 2; }));
    sim->failNextWrites(1);  // the next keep-alive
    ASSERT_TRUE(waitUntil([&] { return log.contains("[FNIRSI] Write failed - disconnect"); }));
    EXPECT_TRUE(log.contains("[FNIRSI] Write error: simulated write failure"));
    expectDisconnected();
}

TEST_F(FnirsiWorker, UnplugThenHotPlug) {
    worker.start(flag);
    ASSERT_TRUE(connects());
    // Removal has no path of its own: it reaches the worker as failing reads and ends the
    // connection through the same error limit.
    sim->unplug();
    ASSERT_TRUE(waitUntil([&] { return log.contains("[FNIRSI] Too many read errors - disconnect"); }));
    EXPECT_TRUE(log.contains("[FNIRSI] Last read error: device removed"));
    expectDisconnected();
    sim->plug();
    ASSERT_TRUE(connects());
    EXPECT_TRUE(waitUntil([&] { return queue.size_approx() > 0; }));
}

TEST_F(FnirsiWorker, ShortReportsIgnoredQueueFullStillCounts) {
    sim->setReportPeriod(1h);  // one report at stream start, the rest by hand
    // A high peak marked as not valid: taking the maximum would keep 100, while seeding replaces
    // it with the lower measured voltage.
    state.peakVoltage.store(100.0);
    state.peaksValid.store(false);
    MeasurementData filler = makeReading(1.0, MeterMode::Ohms);
    // Fills the queue until it refuses more, so that the worker's readings find no room.
    while (queue.try_enqueue(filler)) {
    }
    const size_t full = queue.size_approx();
    worker.start(flag);
    ASSERT_TRUE(connects());
    ASSERT_TRUE(waitUntil([&] { return state.sampleCount.load() == 4; }));
    // The four samples were counted although none of them could be queued.
    EXPECT_EQ(queue.size_approx(), full);
    std::this_thread::sleep_for(250ms);  // past the state update interval

    auto report = Fnb58Sim::dataReport(distinctSamples());
    // Two short reports go in ahead of a full one. Only the full one adds samples, so the count
    // goes from 4 to 8 and must stay there through the sleep below.
    sim->queueInput(std::vector<uint8_t>(report.begin(), report.begin() + 40));  // 41 with the id
    sim->queueInput({0xAA});
    sim->queueInput(report);
    ASSERT_TRUE(waitUntil([&] { return state.sampleCount.load() == 8; }));
    // The first update after the clear seeds the peaks, lower or not.
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 5.12348);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(state.sampleCount.load(), 8u);
}

TEST_F(FnirsiWorker, IdleWhileAnotherSourceHoldsTheFlag) {
    flag.store(true);
    worker.start(flag);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(worker.status.load(), WorkerStatus::Idle);
    // With the flag taken, the worker does not even look for devices.
    EXPECT_EQ(fake.enumerateCount(), 0);
    flag.store(false);
    EXPECT_TRUE(connects());
}

TEST_F(FnirsiWorker, FlagTakenAtOpenIsNotOverwritten) {
    // A second holder takes the flag the moment the worker opens the meter.
    sim->setOpenHook([&] { flag.store(true); });
    worker.start(flag);
    ASSERT_TRUE(waitUntil([&] { return sim->openCount() >= 1; }));
    std::this_thread::sleep_for(400ms);
    EXPECT_NE(worker.status.load(), WorkerStatus::Connected);
    EXPECT_TRUE(flag.load());
    EXPECT_FALSE(state.connected.load());
    // Having lost the flag, the worker must also close the device it had just opened.
    EXPECT_EQ(sim->openHandles(), 0);
    EXPECT_FALSE(log.contains("[FNIRSI] Connected"));
    worker.stop();
    EXPECT_TRUE(flag.load());  // only the holder clears it
}

TEST_F(FnirsiWorker, TwoWorkersRaceOnlyOneConnects) {
    // A second meter gives each worker a device to open, which leaves the flag as the one thing
    // they compete for.
    auto sim2 = std::make_shared<Fnb58Sim>("/sim/hidraw-fnb58-b");
    fake.add(sim2);
    MeterState state2;
    MeasurementQueue queue2;
    FnirsiHIDThread other{state2, queue2};
    worker.start(flag);
    other.start(flag);
    ASSERT_TRUE(waitUntil([&] {
        return worker.status.load() == WorkerStatus::Connected || other.status.load() == WorkerStatus::Connected;
    }));
    // Watches for about 600 ms, so that a second worker connecting late is caught too.
    for (int i = 0; i < 30; ++i) {
        const int n = (worker.status.load() == WorkerStatus::Connected) +
                      (other.status.load() == WorkerStatus::Connected);
        EXPECT_EQ(n, 1);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(log.count("[FNIRSI] Connected to"), 1u);
    EXPECT_NE(state.connected.load(), state2.connected.load());
    other.stop();
}

// A USB product id with the device id that the worker should publish for it.
struct ModelCase {
    uint16_t productId;
    const char* deviceId;  // nullptr: not a FNIRSI meter
};

TEST(FnirsiModels, ProductIdsAndPresence) {
    gp::log::Capture log;
    const ModelCase cases[] = {{0x5558, "FNB58 (USB)"}, {0x5555, "FNB58 (USB)"}, {0x0049, "FNB48S (USB)"}, {0x5559, nullptr}};
    for (const auto& c : cases) {
        // A new transport for each case, so that the meter of the case before is not found again.
        gp::sim::FakeHidTransport fake;
        gp::hid::ScopedTransport scope{fake};
        auto sim = std::make_shared<Fnb58Sim>("/sim/fnirsi", c.productId);
        fake.add(sim);
        EXPECT_EQ(fnirsiMeterUsbPresent(), c.deviceId != nullptr) << c.productId;
        // The presence check must not leave the device open behind it.
        EXPECT_EQ(sim->openHandles(), 0);
        MeterState state;
        MeasurementQueue queue;
        std::atomic<bool> flag{false};
        FnirsiHIDThread worker{state, queue};
        worker.start(flag);
        if (c.deviceId) {
            ASSERT_TRUE(waitUntil([&] { return connectionAnnounced(worker, state); }));
            EXPECT_EQ(state.deviceIdCopy(), c.deviceId);
            EXPECT_TRUE(fnirsiMeterUsbPresent());  // shared open while held
        } else {
            // Nothing signals that a device was passed over, so the worker gets a fixed time in
            // which it could have opened it.
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(sim->openCount(), 0);
        }
        worker.stop();
        // A meter that is plugged in but cannot be opened counts as not present.
        sim->setOpenError(gp::hid::OpenError::AccessDenied);
        EXPECT_FALSE(fnirsiMeterUsbPresent());
    }
    gp::sim::FakeHidTransport empty;
    gp::hid::ScopedTransport scope{empty};
    EXPECT_FALSE(fnirsiMeterUsbPresent());
}

// Checks the simulator, since the worker's keep-alive test relies on a meter that falls silent
// without them.
TEST(Fnb58Simulator, StopsStreamingWithoutKeepAlives) {
    auto sim = std::make_shared<Fnb58Sim>();
    sim->setKeepAliveTimeout(200ms);
    gp::sim::FakeHidTransport fake;
    fake.add(sim);
    auto r = fake.open(sim->info().path);
    ASSERT_NE(r.device, nullptr);
    for (uint8_t kind : {uint8_t(0x81), uint8_t(0x82)}) {
        uint8_t out[65] = {};
        out[1] = 0xAA;
        out[2] = kind;
        // Byte 0 is the report id and stays outside the CRC, which covers bytes 1 to 63 and goes
        // into byte 64.
        out[64] = Fnb58Sim::crc8(out + 1, 63);
        ASSERT_EQ(r.device->write(out, sizeof out), 65);
    }
    uint8_t in[65];
    ASSERT_EQ(r.device->read(in, sizeof in, 500), 65);
    EXPECT_EQ(in[0], 0x00);
    EXPECT_EQ(in[1], 0xAA);
    EXPECT_EQ(in[2], 0x04);
    const auto t0 = std::chrono::steady_clock::now();
    // Ends at the first read that brings nothing within 100 ms; the 3 s bound keeps a stream that
    // never stops from hanging the test.
    while (r.device->read(in, sizeof in, 100) > 0 && std::chrono::steady_clock::now() - t0 < 3s) {
    }
    EXPECT_EQ(sim->stats().keepAliveStops, 1);
    EXPECT_FALSE(sim->stats().streaming);
    // The last byte stays 0 where this command needs 0x9E, so the packet is counted as bad.
    uint8_t bad[65] = {0x00, 0xAA, 0x83};  // CRC missing
    r.device->write(bad, sizeof bad);
    EXPECT_EQ(sim->stats().badPackets, 1);
}

}  // namespace

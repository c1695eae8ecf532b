/*
 * Exercises the shared meter state, the reading queue and the helpers that feed both. A reading
 * built by makeReading goes through publishReading, which writes the chosen fields of a MeterState
 * and offers the reading to a MeasurementQueue; the tests pin what each side keeps when a field is
 * switched off or the queue is full. Numeric fields are loaded one at a time, while the two texts
 * share a mutex so that they change as a pair. Each test builds its own objects, so test order
 * does not matter.
 */
#include "acquisition/meter_state.h"
#include "acquisition/worker_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(MeterState, FreshStateIsZeroExceptPsuState) {
    MeterState s;
    EXPECT_FALSE(s.connected.load());
    EXPECT_EQ(s.mode.load(), MeterMode::VoltsDC);
    EXPECT_EQ(s.deviceType.load(), DeviceType::Unknown);
    // Zero is not the idle value here: -1 stands for no known supply state, the same value
    // decodeStatus gives for an unknown regulation code.
    EXPECT_EQ(s.psuState.load(), -1);
    EXPECT_EQ(s.voltage.load(), 0.0);
    EXPECT_FALSE(s.peaksValid.load());
    EXPECT_EQ(s.sampleCount.load(), 0u);
    EXPECT_EQ(s.q7PortPower[3].load(), 0.0);
    EXPECT_FALSE(s.q7ReservedFlags[1].load());
    EXPECT_TRUE(s.deviceIdCopy().empty());
    EXPECT_TRUE(s.portNameCopy().empty());
}

TEST(MeterState, PeakRule) {
    struct Step {
        bool clearFirst;
        double v, i, p;
        double pv, pi, pp;
    };
    const Step steps[] = {
        {false, 5.0, 1.0, 5.0, 5.0, 1.0, 5.0},   // first sample seeds
        {false, 4.0, 2.0, 8.0, 5.0, 2.0, 8.0},   // each peak raised alone
        {false, 6.0, 0.5, 3.0, 6.0, 2.0, 8.0},
        {true, 1.0, 0.1, 0.1, 1.0, 0.1, 0.1},    // after a clear, smaller values seed
        {false, 0.5, 0.05, 0.05, 1.0, 0.1, 0.1},
    };
    MeterState s;
    for (const Step& st : steps) {
        // Only the flag is cleared; the old peaks stay stored. The next storePower must then
        // overwrite instead of compare, so 1.0 V replaces the peak of 6.0 V.
        if (st.clearFirst) s.peaksValid.store(false);
        s.storePower(st.v, st.i, st.p);
        EXPECT_TRUE(s.peaksValid.load());
        EXPECT_EQ(s.peakVoltage.load(), st.pv);
        EXPECT_EQ(s.peakCurrent.load(), st.pi);
        EXPECT_EQ(s.peakPower.load(), st.pp);
        EXPECT_EQ(s.voltage.load(), st.v);
    }
}

TEST(MeterState, TextsClearedTogetherNeverTorn) {
    MeterState s;
    const std::string id = "OWON,XDM1041,2240123,V3.7.2";
    const std::string port = "/dev/ttyUSB0";
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) {
            s.setTexts(id, port);
            s.clearTexts();
        }
    });
    for (int n = 0; n < 20000; ++n) {
        std::string a, b;
        {
            // One lock spans both reads. Two separate copy calls could fall on either side of a
            // clearTexts and return a mixed pair even when the writer is correct.
            std::lock_guard<std::mutex> lk(s.textMutex);
            a = s.deviceId;
            b = s.portName;
        }
        // Both set or both empty: never an empty id beside an old port.
        ASSERT_TRUE((a == id && b == port) || (a.empty() && b.empty()));
    }
    // Must come before the join, because the writer loops until it sees the flag.
    stop.store(true);
    writer.join();
}

TEST(MeasurementQueue, HoldsTenBlocksThenRefusesAndRecovers) {
    MeasurementQueue q;
    size_t accepted = 0;
    while (q.try_enqueue(makeReading(1.0, MeterMode::VoltsDC))) ++accepted;
    // 10 blocks of 512 entries, one slot of each kept free by the library.
    EXPECT_EQ(accepted, 10u * 511u);
    MeasurementData d;
    size_t drained = 0;
    while (q.try_dequeue(d)) {
        EXPECT_TRUE(d.valid);
        ++drained;
    }
    EXPECT_EQ(drained, accepted);
    // Draining has to make the space usable again, so a queue that once refused accepts new
    // readings.
    EXPECT_TRUE(q.try_enqueue(makeReading(2.0, MeterMode::AmpsDC)));
    ASSERT_TRUE(q.try_dequeue(d));
    EXPECT_EQ(d.value, 2.0);
    EXPECT_EQ(d.mode, MeterMode::AmpsDC);
    EXPECT_GT(d.timestamp, 0);
}

TEST(WorkerKit, DeviceFlagHasOneHolder) {
    std::atomic<bool> flag{false};
    std::atomic<int> winners{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([&] {
            if (gp::takeDeviceFlag(flag)) winners.fetch_add(1);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(winners.load(), 1);
    // The winning thread has ended, yet the flag stays held: ownership lasts until
    // releaseDeviceFlag, not until the taker exits.
    EXPECT_FALSE(gp::takeDeviceFlag(flag));
    gp::releaseDeviceFlag(flag);
    EXPECT_TRUE(gp::takeDeviceFlag(flag));
}

TEST(WorkerKit, SlicedSleepEndsWhenRunningClears) {
    std::atomic<bool> running{true};
    std::thread clearer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running.store(false);
    });
    // An hour's sleep that returns has ended on the cleared flag.
    EXPECT_FALSE(gp::sleepWhileRunning(running, 3'600'000));
    clearer.join();
    // The first sleep ended with the flag cleared. It must be set again, or the 20 ms sleep would
    // also report false instead of running its full time.
    running.store(true);
    EXPECT_TRUE(gp::sleepWhileRunning(running, 20));
}

TEST(WorkerKit, ClearConnectionFields) {
    MeterState s;
    s.connected.store(true);
    s.deviceType.store(DeviceType::FnirsiUsbMeter);
    s.setTexts("FNIRSI,FNB58", "HID");
    s.lastValue.store(3.0);
    gp::clearConnectionFields(s);
    EXPECT_FALSE(s.connected.load());
    EXPECT_EQ(s.deviceType.load(), DeviceType::Unknown);
    EXPECT_TRUE(s.deviceIdCopy().empty());
    EXPECT_TRUE(s.portNameCopy().empty());
    // The last reading is not a connection field and outlives the disconnect.
    EXPECT_EQ(s.lastValue.load(), 3.0);
}

TEST(WorkerKit, PublishReadingWritesTheChosenFieldsAndCountsWhatTheQueueDrops) {
    MeterState s;
    MeasurementQueue q;
    gp::publishReading(s, q, makeReading(1.5, MeterMode::AmpsDC));
    EXPECT_EQ(s.mode.load(), MeterMode::AmpsDC);
    EXPECT_EQ(s.lastValue.load(), 1.5);
    EXPECT_EQ(s.sampleCount.load(), 1u);

    // Options left out keep their default of true, so this call still counts the reading while
    // leaving the mode and last value of the first one.
    gp::publishReading(s, q, makeReading(2.5, MeterMode::Ohms), {.mode = false, .lastValue = false});
    EXPECT_EQ(s.mode.load(), MeterMode::AmpsDC);
    EXPECT_EQ(s.lastValue.load(), 1.5);
    EXPECT_EQ(s.sampleCount.load(), 2u);
    gp::publishReading(s, q, makeReading(3.5, MeterMode::Ohms), {.count = false});
    EXPECT_EQ(s.sampleCount.load(), 2u);

    MeasurementData d;
    // The options steer the model only: all three readings reached the queue, in publishing order.
    for (double want : {1.5, 2.5, 3.5}) {
        ASSERT_TRUE(q.try_dequeue(d));
        EXPECT_EQ(d.value, want);
    }
    // A full queue drops the reading; the model and the count still take it.
    while (q.try_enqueue(makeReading(0.0, MeterMode::VoltsDC))) {
    }
    gp::publishReading(s, q, makeReading(9.0, MeterMode::VoltsAC));
    EXPECT_EQ(s.lastValue.load(), 9.0);
    EXPECT_EQ(s.sampleCount.load(), 3u);
}

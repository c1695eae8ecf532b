#pragma once
// Checks shared by the device worker tests.
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "acquisition/meter_state.h"
#include "common/log.h"
#include "tests/testkit/testkit.h"

// The connection is announced: Connected comes first and the port label is
// the last field a connecting worker writes, so all the fields are in place.
template <class Worker>
bool connectionAnnounced(const Worker& worker, const MeterState& state) {
    return worker.status.load() == WorkerStatus::Connected && !state.portNameCopy().empty();
}

// The connection has ended: flag released, Idle, connection fields cleared.
template <class Worker>
void expectConnectionEnded(const Worker& worker, const MeterState& state, const std::atomic<bool>& flag) {
    EXPECT_TRUE(gp::test::waitUntil([&] { return !flag.load(); }));
    EXPECT_EQ(worker.status.load(), WorkerStatus::Idle);
    EXPECT_FALSE(state.connected.load());
    EXPECT_EQ(state.deviceType.load(), DeviceType::Unknown);
    EXPECT_EQ(state.deviceIdCopy(), "");
    EXPECT_EQ(state.portNameCopy(), "");
}

// The line a worker writes when its device stays attached but sends no readings.
inline std::string readingsStoppedLine(const std::string& tag) {
    return tag + "No readings for 3 s - device still attached";
}

// A device that stays attached while its readings stop gets the line once per
// stop. `stop` and `resume` switch its readings off and on; `readingCame` is
// true once a reading came after `resume`; `ranOnLonger`, when given, waits
// for a sign that the worker went on for longer than the watch's time after
// the line (no second line may come meanwhile).
inline void expectOneLinePerStop(const gp::log::Capture& log, const std::string& line,
                                 const std::function<void()>& stop, const std::function<void()>& resume,
                                 const std::function<bool()>& readingCame,
                                 const std::function<bool()>& ranOnLonger = {}) {
    using namespace std::chrono_literals;
    ASSERT_EQ(log.count(line), 0u);
    stop();
    ASSERT_TRUE(gp::test::waitUntil([&] { return log.count(line) >= 1; })) << line;
    if (ranOnLonger) {
        ASSERT_TRUE(ranOnLonger());
    }
    EXPECT_EQ(log.count(line), 1u);
    resume();
    ASSERT_TRUE(gp::test::waitUntil(readingCame));
    EXPECT_EQ(log.count(line), 1u);
    stop();
    EXPECT_TRUE(gp::test::waitUntil([&] { return log.count(line) >= 2; })) << "after the second stop";
    EXPECT_EQ(log.count(line), 2u);
}

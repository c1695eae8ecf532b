#pragma once
// Checks shared by the device worker tests.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

#include "acquisition/meter_state.h"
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
    EXPECT_TRUE(gp::test::waitUntil([&] { return !flag.load(); }, std::chrono::seconds(3)));
    EXPECT_EQ(worker.status.load(), WorkerStatus::Idle);
    EXPECT_FALSE(state.connected.load());
    EXPECT_EQ(state.deviceType.load(), DeviceType::Unknown);
    EXPECT_EQ(state.deviceIdCopy(), "");
    EXPECT_EQ(state.portNameCopy(), "");
}

#include "common/repeat_gate.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/log.h"

using gp::log::RepeatGate;

TEST(RepeatGate, FirstLineThenOneCountedLinePerInterval) {
    RepeatGate gate;
    const int64_t t0 = 1000;
    EXPECT_EQ(gate.admit("a", t0), 0u);
    EXPECT_EQ(gate.admit("a", t0 + 1), std::nullopt);
    EXPECT_EQ(gate.admit("a", t0 + RepeatGate::kIntervalMs - 1), std::nullopt);
    // Another kind is not held back by the first one.
    EXPECT_EQ(gate.admit("b", t0 + 2), 0u);
    EXPECT_EQ(gate.admit("a", t0 + RepeatGate::kIntervalMs), 2u);
    EXPECT_EQ(gate.admit("a", t0 + RepeatGate::kIntervalMs + 1), std::nullopt);
    // After a quiet interval the line comes back as it is.
    EXPECT_EQ(gate.admit("a", t0 + 3 * RepeatGate::kIntervalMs), 1u);
    EXPECT_EQ(gate.admit("a", t0 + 5 * RepeatGate::kIntervalMs), 0u);
}

TEST(RepeatGate, KindsAreBounded) {
    RepeatGate gate;
    for (size_t i = 0; i < RepeatGate::kMaxKinds + 10; ++i)
        EXPECT_EQ(gate.admit("kind " + std::to_string(i), static_cast<int64_t>(i)), 0u);
    // The oldest kinds were forgotten; a recent one is still held back.
    EXPECT_EQ(gate.admit("kind 0", 20), 0u);
    EXPECT_EQ(gate.admit("kind " + std::to_string(RepeatGate::kMaxKinds + 9), 21), std::nullopt);
}

TEST(RepeatGate, FloodOfStatusLinesStaysBounded) {
    gp::log::Capture cap;
    const std::string line = "[serial] Failed to open /dev/flood-test (error 16)";
    const int64_t start = gp::steadyMs();
    for (int i = 0; i < 100000; ++i) gp::log::statusLimited(line);
    const int64_t elapsed = gp::steadyMs() - start;
    const std::vector<std::string> lines = cap.texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), line);
    EXPECT_LE(lines.size(), static_cast<size_t>(1 + elapsed / RepeatGate::kIntervalMs + 1));
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(line + " (repeated ", 0), 0u) << lines[i];

    // A kind given apart from the text holds back lines that differ in detail.
    cap.clear();
    const int64_t start2 = gp::steadyMs();
    for (int i = 0; i < 1000; ++i)
        gp::log::statusLimited("flood-test kind", "[Q7GUI] switch queue full, dropped " + std::to_string(i % 256));
    const int64_t elapsed2 = gp::steadyMs() - start2;
    EXPECT_EQ(cap.texts().front(), "[Q7GUI] switch queue full, dropped 0");
    EXPECT_LE(cap.texts().size(), static_cast<size_t>(1 + elapsed2 / RepeatGate::kIntervalMs + 1));
}

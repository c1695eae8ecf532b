// The frame loop's pacing against a fake clock and event source, and the
// fingerprint that tells a frame worth drawing.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "app/window/draw_fingerprint.h"
#include "app/window/frame_pacer.h"
#include "tests/app/imgui_context.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// Time moves only inside waits. An event ends a wait at its time; a posted
// empty event ends it at once.
struct FakeLoop {
    int64_t now = 1000 * kMs;
    std::vector<int64_t> eventsAt;
    std::function<void()> duringWait;
    int polls = 0, waits = 0, posts = 0;
    bool posted = false;
    FramePacer pacer{{[this] { return now; }, [this](int64_t ns) { wait(ns); }, [this] {
                          ++posts;
                          posted = true;
                      }}};

    void wait(int64_t ns) {
        if (ns == 0) {
            ++polls;
            return;
        }
        ++waits;
        int64_t end = now + ns;
        for (int64_t e : eventsAt)
            if (e > now && e < end) end = e;
        if (duringWait) duringWait();
        if (posted) {
            posted = false;
            end = now;
        }
        now = end;
    }
    // One pass: wait for it, then spend `costMs` on it.
    int64_t pass(bool active, int64_t costMs = 0) {
        pacer.waitForNextPass();
        const int64_t start = now;
        now += costMs * kMs;
        pacer.passDone(active);
        return start;
    }
};

}  // namespace

TEST(FramePacer, PassesAreNeverCloserThanOneRefresh) {
    FakeLoop loop;
    EXPECT_EQ(loop.pacer.framePeriodNs(), 1'000'000'000 / 60);  // unknown rate
    loop.pacer.setRefreshHz(100);
    const int64_t t0 = loop.pass(true, 2);
    EXPECT_EQ(loop.polls, 1);  // the first pass takes the events at once
    EXPECT_EQ(loop.pass(true, 2) - t0, 10 * kMs);
    // An event within the refresh does not bring the pass forward.
    loop.eventsAt = {t0 + 13 * kMs};
    EXPECT_EQ(loop.pass(true, 25) - t0, 20 * kMs);
    // A pass longer than a refresh is followed at once, events polled.
    const int polls = loop.polls;
    EXPECT_EQ(loop.pass(true) - t0, 45 * kMs);
    EXPECT_EQ(loop.polls, polls + 1);
    loop.pacer.setRefreshHz(0);
    EXPECT_EQ(loop.pacer.framePeriodNs(), 1'000'000'000 / 60);
}

TEST(FramePacer, IdleWaitsLongerAndEventsOrWakesEndItAtOnce) {
    FakeLoop loop;
    loop.pacer.setRefreshHz(100);
    const int64_t t0 = loop.pass(false);
    EXPECT_EQ(loop.pass(false) - t0, FramePacer::kIdlePeriodNs);
    // Input during the idle wait: the pass starts when it arrives...
    const int64_t t1 = t0 + FramePacer::kIdlePeriodNs;
    loop.eventsAt = {t1 + 37 * kMs};
    EXPECT_EQ(loop.pass(false) - t1, 37 * kMs);
    // ...but not within one refresh of the last pass.
    const int64_t t2 = t1 + 37 * kMs;
    loop.eventsAt = {t2 + 3 * kMs};
    EXPECT_EQ(loop.pass(false) - t2, 10 * kMs);
    const int64_t t3 = t2 + 10 * kMs;

    // A reading arriving while the loop waits posts one empty event.
    loop.duringWait = [&] {
        loop.now += 42 * kMs;
        loop.pacer.wake();
    };
    EXPECT_EQ(loop.pass(false) - t3, 42 * kMs);
    EXPECT_EQ(loop.posts, 1);
    loop.duringWait = nullptr;

    // A reading arriving during a pass posts nothing; the next pass comes
    // one refresh after it instead of the idle period.
    const int64_t t4 = loop.pass(false, 1);
    loop.pacer.wake();
    EXPECT_EQ(loop.pass(false) - t4, 10 * kMs);
    EXPECT_EQ(loop.posts, 1);
    // The wake is used up: idle again.
    const int64_t t5 = t4 + 10 * kMs;
    EXPECT_EQ(loop.pass(false) - t5, FramePacer::kIdlePeriodNs);

    // Readings while an active loop waits for its next refresh post nothing
    // and do not bring the pass forward.
    const int64_t t6 = loop.pass(true);
    loop.duringWait = [&] {
        loop.pacer.wake();
        loop.pacer.wake();
    };
    EXPECT_EQ(loop.pass(true) - t6, 10 * kMs);
    EXPECT_EQ(loop.posts, 1);
}

TEST(FramePacer, IdlePeriodIsAtLeastOneRefresh) {
    FakeLoop loop;
    loop.pacer.setRefreshHz(5);  // 200 ms
    const int64_t t0 = loop.pass(false);
    EXPECT_EQ(loop.pass(false) - t0, 200 * kMs);
}

namespace {

class Fingerprint : public ::testing::Test {
protected:
    void SetUp() override {
        gp::test::createImGuiContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(640, 480);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    uint64_t frame(const char* text, ImVec4 clear = ImVec4(0, 0, 0, 1), int fbW = 640) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted(text);
        ImGui::End();
        ImGui::Render();
        const float c[4] = {clear.x, clear.y, clear.z, clear.w};
        return drawFingerprint(*ImGui::GetDrawData(), c, fbW, 480);
    }
};

}  // namespace

TEST_F(Fingerprint, SameFrameSameHashAnyChangeAnother) {
    frame("1.234 V");  // the window settles its size in its first frames
    frame("1.234 V");
    const uint64_t a = frame("1.234 V");
    EXPECT_EQ(frame("1.234 V"), a);
    EXPECT_NE(frame("1.235 V"), a);
    EXPECT_EQ(frame("1.234 V"), a);
    EXPECT_NE(frame("1.234 V", ImVec4(0, 0, 0, 0)), a);   // transparent now
    EXPECT_NE(frame("1.234 V", ImVec4(0, 0, 0, 1), 800), a);  // resized
}

namespace {

// One pass of the frame loop's decision: drawn or skipped.
struct Pass {
    uint64_t fingerprint;
    int width, height;
    bool redrawRequested;
    bool drawn;
};

}  // namespace

// The frame after the first one drawn, and after the first one drawn at a
// new framebuffer size, is drawn even when unchanged: the driver may have
// shown the earlier one from buffers of the old size. An expose always draws.
TEST(FrameSkip, UnchangedFramesAreSkippedOnlyOnceTheScreenHoldsOne) {
    const Pass passes[] = {
        {1, 700, 420, false, true},   // nothing on screen yet
        {1, 700, 420, false, true},   // the first swap may have been lost
        {1, 700, 420, false, false},  // settled
        {1, 700, 420, true, true},    // exposed
        {1, 700, 420, false, false},
        {2, 700, 420, false, true},   // changed, same size: shown as it is
        {2, 700, 420, false, false},
        {3, 800, 600, false, true},   // resized
        {3, 800, 600, false, true},   // first at that size: once more
        {3, 800, 600, false, false},
        {3, 800, 600, true, true},    // exposed after an unchanged frame
        {3, 800, 600, false, false},
    };
    FrameSkip skip;
    int i = 0;
    for (const Pass& p : passes) {
        const bool draw = skip.shouldDraw(p.fingerprint, p.redrawRequested);
        EXPECT_EQ(draw, p.drawn) << "pass " << i;
        if (draw) skip.drawn(p.fingerprint, p.width, p.height);
        ++i;
    }
}

TEST(ReadingChange, OnlyARepeatOfTheLastReadingWakesNothing) {
    ReadingChange change;
    const MeasurementData a{1.5, 10, MeterMode::VoltsDC, true};
    EXPECT_TRUE(change.differs(a));  // the first reading
    EXPECT_FALSE(change.differs(MeasurementData{1.5, 20, MeterMode::VoltsDC, true}));  // newer, same
    EXPECT_TRUE(change.differs(MeasurementData{1.5, 30, MeterMode::VoltsAC, true}));
    EXPECT_TRUE(change.differs(MeasurementData{1.5, 40, MeterMode::VoltsAC, false}));
    EXPECT_TRUE(change.differs(MeasurementData{1.50001, 50, MeterMode::VoltsAC, false}));
    EXPECT_TRUE(change.differs(MeasurementData{-0.0, 60, MeterMode::VoltsAC, false}));
    EXPECT_TRUE(change.differs(MeasurementData{0.0, 70, MeterMode::VoltsAC, false}));
    EXPECT_FALSE(change.differs(MeasurementData{0.0, 80, MeterMode::VoltsAC, false}));
}

// The panel host's rule for mouse frames: which the panel gets, which are
// dropped for their age, and which presses are reported as clicks not
// taken.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "panel_host/host_mouse.h"
#include "q7/q7_pipe_frames.h"
#include "tests/testkit/random_run.h"

namespace {

using gp::q7host::HostMouseStep;
using gp::q7host::HostPress;
using gp::q7host::hostMouseStep;
using pui::MouseAction;
constexpr int kMove = 0, kDown = 1, kUp = 2;
constexpr int64_t kFresh = 20, kStale = gp::q7::kStaleInputMs + 1;

struct Frame {
    int kind;
    int64_t ageMs;
    std::optional<MouseAction> applied;
    bool notTaken = false;
    int64_t afterMs = 10;  // read this long after the frame before
};

// Reads frames on a clock of its own: each made `ageMs` before it is read.
struct HostClock {
    int64_t readNs = 10'000'000'000;
    HostMouseStep read(HostPress& press, int kind, int64_t ageMs, int64_t afterMs = 10) {
        readNs += afterMs * 1'000'000;
        return hostMouseStep(press, kind, readNs - ageMs * 1'000'000, readNs);
    }
};

TEST(Q7HostMouse, APressIsHeldThroughItsMovesUntilItsReleaseOrCancel) {
    const struct {
        const char* name;
        std::vector<Frame> frames;
    } cases[] = {
        {"a still click", {{kDown, kFresh, MouseAction::Down}, {kUp, kFresh, MouseAction::Up}}},
        {"a click with a pixel of motion",
         {{kDown, kFresh, MouseAction::Down}, {kMove, kFresh, MouseAction::Move}, {kUp, kFresh, MouseAction::Up}}},
        {"a drag: many moves, then the release",
         {{kDown, kFresh, MouseAction::Down},
          {kMove, kFresh, MouseAction::Move},
          {kMove, kFresh, MouseAction::Move},
          {kMove, kFresh, MouseAction::Move},
          {kUp, kFresh, MouseAction::Up}}},
        {"a stale move keeps the press held",
         {{kDown, kFresh, MouseAction::Down}, {kMove, kStale, std::nullopt}, {kUp, kFresh, MouseAction::Up}}},
        {"a release without its press is not the panel's", {{kUp, kFresh, std::nullopt}, {kMove, kFresh, MouseAction::Move}}},
        {"a release after the release is not either",
         {{kDown, kFresh, MouseAction::Down}, {kUp, kFresh, MouseAction::Up}, {kUp, kFresh, std::nullopt}}},
        {"a stale press is dropped and reported, and so its release goes nowhere",
         {{kDown, kStale, std::nullopt, true}, {kUp, kFresh, std::nullopt}}},
        {"a stale release cancels its press and is reported",
         {{kDown, kFresh, MouseAction::Down}, {kMove, kFresh, MouseAction::Move}, {kUp, kStale, MouseAction::Cancel, true}}},
        {"a stale press ends the one held",
         {{kDown, kFresh, MouseAction::Down}, {kDown, kStale, MouseAction::Cancel, true}, {kUp, kFresh, std::nullopt}}},
        {"input stamped ahead of the clock counts as stale", {{kDown, -5, std::nullopt, true}}},
        {"the age limit itself is fresh", {{kDown, gp::q7::kStaleInputMs, MouseAction::Down}}},
        {"kinds outside the three are ignored", {{7, kFresh, std::nullopt}, {-1, kStale, std::nullopt}}},
        {"a fresh release at the click bound ends a click",
         {{kDown, kFresh, MouseAction::Down}, {kUp, kFresh, MouseAction::Up, false, gp::q7::kClickBoundMs}}},
        {"a fresh release past the click bound cancels its press and is reported",
         {{kDown, kFresh, MouseAction::Down}, {kUp, kFresh, MouseAction::Cancel, true, gp::q7::kClickBoundMs + 1}}},
        {"a release made while the main program was held, read late, cancels its press",
         {{kDown, kFresh, MouseAction::Down}, {kUp, 1500, MouseAction::Cancel, true, 1600}, {kUp, kFresh, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostPress press;
        HostClock clock;
        int i = 0;
        for (const Frame& f : c.frames) {
            SCOPED_TRACE(testing::Message() << "frame " << i++);
            const HostMouseStep step = clock.read(press, f.kind, f.ageMs, f.afterMs);
            EXPECT_EQ(step.apply, f.applied);
            EXPECT_EQ(step.clickNotTaken, f.notTaken);
        }
    }
}

// Over seeded random frames as a hand and a stalled host make them (presses,
// jittered moves, releases, each fresh or stale, some long after their
// press): the panel gets no release but that of the press it holds, and
// none made past the click bound, no move ends a press, and every press the
// main program sent either reaches the panel with its release, or is
// reported as not taken exactly once. GP_RANDOM_STEPS sets a longer run
// and GP_RANDOM_SEED repeats one.
TEST(Q7HostMouse, RandomFramesApplyWholeClicksAndReportEveryOtherPressOnce) {
    gp::test::RandomRun run(20000);
    SCOPED_TRACE(run.label());
    std::mt19937& rng = run.rng;
    HostPress press;
    HostClock clock;
    int64_t pressMadeNs = 0;
    bool panelHeld = false;  // what the panel holds, as the frames applied say
    int presses = 0, wholeClicks = 0, reported = 0, overtaken = 0;
    bool sentHeld = false;  // the main program's side: a press sent, its release not yet
    for (int i = 0; i < run.steps; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        // The main program sends a release only after its press.
        int kind = static_cast<int>(rng() % 3);
        if (kind == kUp && !sentHeld) kind = kMove;
        const int64_t age = rng() % 5 == 0 ? kStale + static_cast<int64_t>(rng() % 3000) : static_cast<int64_t>(rng() % 200);
        if (kind == kDown) {
            ++presses;
            // A press while one is held: that one's release was lost on the
            // way (counted where it was lost), the panel ends it.
            if (panelHeld) ++overtaken;
        }
        if (kind != kMove) sentHeld = kind == kDown;
        const int64_t after = rng() % 8 == 0 ? static_cast<int64_t>(rng() % 3000) : static_cast<int64_t>(rng() % 100);
        const HostMouseStep step = clock.read(press, kind, age, after);
        const int64_t madeNs = clock.readNs - age * 1'000'000;
        const bool inBound = madeNs - pressMadeNs <= gp::q7::kClickBoundMs * 1'000'000;
        if (step.clickNotTaken) ++reported;
        if (!step.apply) {
            ASSERT_FALSE(kind == kUp && age <= gp::q7::kStaleInputMs && inBound && panelHeld)
                << "a fresh release of the press held";
            continue;
        }
        switch (*step.apply) {
            case MouseAction::Move:
                ASSERT_EQ(kind, kMove);
                ASSERT_LE(age, gp::q7::kStaleInputMs);
                break;
            case MouseAction::Down:
                ASSERT_EQ(kind, kDown);
                panelHeld = true;
                pressMadeNs = madeNs;
                break;
            case MouseAction::Up:
                ASSERT_TRUE(panelHeld) << "a release the panel holds no press for";
                ASSERT_EQ(kind, kUp);
                ASSERT_LE(age, gp::q7::kStaleInputMs);
                ASSERT_TRUE(inBound) << "a release past the click bound";
                panelHeld = false;
                ++wholeClicks;
                break;
            case MouseAction::Cancel:
                ASSERT_TRUE(panelHeld);
                ASSERT_TRUE(age > gp::q7::kStaleInputMs || (kind == kUp && !inBound));
                panelHeld = false;
                break;
        }
        ASSERT_EQ(press.held, panelHeld);
    }
    // Each press ends as a whole click, is reported, was overtaken by the
    // next press, or is the one still held.
    EXPECT_EQ(presses, wholeClicks + reported + overtaken + (panelHeld ? 1 : 0));
}

}  // namespace

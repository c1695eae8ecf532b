// The pacing of the panel's switch requests, on a clock of the test's own.
// Each request carries the time of its click; the cases push it at that
// time unless they say otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "q7/q7_switch_pacer.h"
#include "tests/testkit/random_run.h"

namespace {

using gp::q7::SwitchPacer;

struct Step {
    int64_t atMs;
    int push;      // a request numbered so to push first, 0 = none
    int sent;      // the request next() hands out, 0 = none
    std::vector<int> stale;  // the requests it drops as stale
};

// One pass at `atMs`: the request it hands out (0 = none) and those it
// drops as stale, by their first byte.
void expectPass(SwitchPacer& pacer, int64_t atMs, int sent, const std::vector<int>& stale) {
    std::vector<SwitchPacer::Request> dropped;
    const auto out = pacer.next(atMs, dropped);
    EXPECT_EQ(out ? out->a : 0, sent);
    std::vector<int> ids;
    for (const auto& r : dropped) ids.push_back(r.a);
    EXPECT_EQ(ids, stale);
}

TEST(Q7SwitchPacer, ASecondRequestWithinTheGapWaitsForItUnlessStaleByThen) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the first goes at once", {{0, 1, 1, {}}}},
        {"one 300 ms after the last goes at once", {{0, 1, 1, {}}, {300, 2, 2, {}}}},
        {"two together: the second once the gap has passed",
         {{0, 1, 1, {}}, {0, 2, 0, {}}, {249, 0, 0, {}}, {250, 0, 2, {}}}},
        {"two 100 ms apart: the second 250 ms after the first",
         {{1000, 1, 1, {}}, {1100, 2, 0, {}}, {1250, 0, 2, {}}}},
        {"in order, each a gap after the one before",
         {{0, 1, 1, {}}, {10, 2, 0, {}}, {20, 3, 0, {}}, {260, 0, 2, {}}, {400, 0, 0, {}}, {510, 0, 3, {}}}},
        {"one that waited 500 ms still goes", {{0, 1, 1, {}}, {0, 2, 0, {}}, {500, 0, 2, {}}}},
        {"one that waited longer is dropped, the next goes",
         {{0, 1, 1, {}}, {0, 2, 0, {}}, {200, 3, 0, {}}, {501, 0, 3, {2}}}},
        {"all stale: none goes", {{0, 1, 1, {}}, {0, 2, 0, {}}, {0, 3, 0, {}}, {900, 0, 0, {2, 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchPacer pacer;
        int i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << i++);
            if (s.push) {
                EXPECT_TRUE(pacer.push(static_cast<uint8_t>(s.push), 0, s.atMs, s.atMs));
            }
            expectPass(pacer, s.atMs, s.sent, s.stale);
        }
    }
}

// A send that takes a while moves the gap on: it counts from the moment the
// last switch reached the meter, not from when it was handed out.
TEST(Q7SwitchPacer, TheGapCountsFromTheMomentTheLastSwitchReachedTheMeter) {
    SwitchPacer pacer;
    std::vector<SwitchPacer::Request> stale;
    pacer.push(1, 0, 0, 0);
    ASSERT_TRUE(pacer.next(0, stale));
    pacer.sent(40);
    pacer.push(2, 0, 10, 10);
    EXPECT_FALSE(pacer.next(260, stale));
    const auto second = pacer.next(290, stale);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->a, 2);
    EXPECT_TRUE(stale.empty());
}

// A request counts its age from its click, not from when the worker took
// it: one that reaches the worker late has less time left, and one whose
// turn would come too long after its click is dropped at once, so the
// view can show it while the click is fresh in mind.
TEST(Q7SwitchPacer, AgeCountsFromTheClickAndALateTurnIsDroppedAtOnce) {
    const struct {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> pushes;  // (click, pushed at)
        std::vector<bool> held;                             // push results
        int64_t passAtMs;
        int sent;
        std::vector<int> stale;
    } cases[] = {
        {"taken 400 ms after its click: still goes", {{0, 400}}, {true}, 400, 1, {}},
        {"taken 501 ms after its click: dropped at once", {{0, 501}}, {false}, 501, 0, {}},
        {"taken 300 ms after, handed out 550 ms after its click: stale", {{0, 300}}, {true}, 550, 0, {1}},
        {"the third of three together would go 500 ms after its click: it still goes",
         {{0, 0}, {0, 0}, {0, 0}}, {true, true, true}, 0, 1, {}},
        {"the fourth would go 750 ms after: dropped at once", {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
         {true, true, true, false}, 0, 1, {}},
        {"those ahead that will be stale by their turn take none (the worker came late)",
         {{0, 0}, {0, 0}, {100, 100}, {400, 400}}, {true, true, true, true}, 400, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchPacer pacer;
        for (size_t i = 0; i < c.pushes.size(); ++i)
            EXPECT_EQ(pacer.push(static_cast<uint8_t>(i + 1), 0, c.pushes[i].first, c.pushes[i].second), c.held[i])
                << "push " << i + 1;
        expectPass(pacer, c.passAtMs, c.sent, c.stale);
    }
}

// Over a seeded random run of requests (each taken some time after its
// click) and passes: every request is handed out, dropped as it comes or
// dropped as stale exactly once, in the order they came; those handed out
// are at least the gap apart and no more than the stale limit after their
// click; one is dropped as it comes only when the turns ahead of it leave
// it none in time, and as stale only once it is too old. GP_RANDOM_STEPS
// sets a longer run and GP_RANDOM_SEED repeats one.
TEST(Q7SwitchPacer, RandomRequestsAreSentInOrderPacedOrDroppedStale) {
    gp::test::RandomRun run(5000);
    SCOPED_TRACE(run.label());
    const int steps = run.steps;
    std::mt19937& rng = run.rng;
    SwitchPacer pacer;
    std::vector<int64_t> clicked;
    std::vector<int> outcome;  // per request: 0 waiting, 1 sent, 2 stale, 3 dropped as it came
    int64_t now = 0, lastSent = -1'000'000;
    int lastOut = -1;  // the last request handed out or dropped stale
    int waiting = 0;
    auto settle = [&](int id, int how) {
        ASSERT_EQ(outcome[static_cast<size_t>(id)], 0);
        outcome[static_cast<size_t>(id)] = how;
    };
    auto out = [&](int id, int how) {
        ASSERT_GT(id, lastOut) << "in the order they came";
        lastOut = id;
        settle(id, how);
    };
    auto pass = [&] {
        std::vector<SwitchPacer::Request> stale;
        const auto sent = pacer.next(now, stale);
        for (const auto& r : stale) {
            ASSERT_GT(now - r.clickMs, SwitchPacer::kStaleMs);
            out(r.a | r.b << 8, 2);
            --waiting;
        }
        if (sent) {
            ASSERT_GE(now - lastSent, SwitchPacer::kGapMs);
            ASSERT_LE(now - sent->clickMs, SwitchPacer::kStaleMs);
            lastSent = now;
            out(sent->a | sent->b << 8, 1);
            --waiting;
        }
    };
    for (int i = 0; i < steps; ++i) {
        now += static_cast<int64_t>(rng() % 120);
        if (rng() % 3 == 0 && !pacer.full()) {
            const int id = static_cast<int>(clicked.size());
            // Clicks come in order; the worker takes each up to 700 ms late.
            const int64_t click = std::max(clicked.empty() ? 0 : clicked.back(), now - static_cast<int64_t>(rng() % 700));
            clicked.push_back(click);
            outcome.push_back(0);
            const bool held = pacer.push(static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8 & 0xFF), click, now);
            if (held) {
                ++waiting;
            } else {
                // Dropped only when its turn would come too late, even with
                // every request ahead of it taking one.
                const int64_t latestTurn = std::max(now, lastSent + SwitchPacer::kGapMs) + waiting * SwitchPacer::kGapMs;
                ASSERT_GT(latestTurn - click, SwitchPacer::kStaleMs) << "a request that could have gone in time";
                settle(id, 3);
            }
            if (HasFatalFailure()) return;
        }
        pass();
        if (HasFatalFailure()) return;
    }
    for (int k = 0; k < 100 && waiting > 0; ++k) {
        now += 50;
        pass();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(std::count(outcome.begin(), outcome.end(), 0), 0) << "every request has an outcome";
}

}  // namespace

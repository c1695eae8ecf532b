// The pacing of the panel's switch requests, on a clock of the test's own.
#include <gtest/gtest.h>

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
            if (s.push) pacer.push(static_cast<uint8_t>(s.push), 0, s.atMs);
            std::vector<SwitchPacer::Request> stale;
            const auto sent = pacer.next(s.atMs, stale);
            EXPECT_EQ(sent ? sent->a : 0, s.sent);
            std::vector<int> staleIds;
            for (const auto& r : stale) staleIds.push_back(r.a);
            EXPECT_EQ(staleIds, s.stale);
        }
    }
}

// A send that takes a while moves the gap on: it counts from the moment the
// last switch reached the meter, not from when it was handed out.
TEST(Q7SwitchPacer, TheGapCountsFromTheMomentTheLastSwitchReachedTheMeter) {
    SwitchPacer pacer;
    std::vector<SwitchPacer::Request> stale;
    pacer.push(1, 0, 0);
    ASSERT_TRUE(pacer.next(0, stale));
    pacer.sent(40);
    pacer.push(2, 0, 10);
    EXPECT_FALSE(pacer.next(260, stale));
    const auto second = pacer.next(290, stale);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->a, 2);
    EXPECT_TRUE(stale.empty());
}

// Over a seeded random run of requests and passes: every request is handed
// out or dropped as stale exactly once, in the order they came; those handed
// out are at least the gap apart and waited no longer than the stale limit;
// one is dropped only after waiting longer. GP_RANDOM_STEPS sets a longer
// run and GP_RANDOM_SEED repeats one.
TEST(Q7SwitchPacer, RandomRequestsAreSentInOrderPacedOrDroppedStale) {
    gp::test::RandomRun run(5000);
    SCOPED_TRACE(run.label());
    const int steps = run.steps;
    std::mt19937& rng = run.rng;
    SwitchPacer pacer;
    std::vector<int64_t> came;
    std::vector<int> outcome;  // per request: 0 waiting, 1 sent, 2 stale
    int64_t now = 0, lastSent = -1'000'000;
    int nextOut = 0;  // requests before it have an outcome
    auto pass = [&] {
        std::vector<SwitchPacer::Request> stale;
        const auto sent = pacer.next(now, stale);
        auto settle = [&](const SwitchPacer::Request& r, int how) {
            const int id = r.a | r.b << 8;
            ASSERT_EQ(id, nextOut) << "in the order they came";
            ASSERT_EQ(outcome[static_cast<size_t>(id)], 0);
            outcome[static_cast<size_t>(id)] = how;
            ++nextOut;
        };
        for (const auto& r : stale) {
            ASSERT_GT(now - r.cameMs, SwitchPacer::kStaleMs);
            settle(r, 2);
        }
        if (sent) {
            ASSERT_GE(now - lastSent, SwitchPacer::kGapMs);
            ASSERT_LE(now - sent->cameMs, SwitchPacer::kStaleMs);
            lastSent = now;
            settle(*sent, 1);
        }
    };
    for (int i = 0; i < steps; ++i) {
        now += static_cast<int64_t>(rng() % 120);
        if (rng() % 3 == 0 && !pacer.full()) {
            const int id = static_cast<int>(came.size());
            pacer.push(static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8 & 0xFF), now);
            came.push_back(now);
            outcome.push_back(0);
        }
        pass();
        if (HasFatalFailure()) return;
    }
    for (int k = 0; k < 100 && nextOut < static_cast<int>(came.size()); ++k) {
        now += 50;
        pass();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(nextOut, static_cast<int>(came.size())) << "every request has an outcome";
}

}  // namespace

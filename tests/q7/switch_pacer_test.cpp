// The pacing of the panel's switch requests, on a clock of the test's own:
// one goes at most every kGapMs, counted from when the last reached the
// meter, and one whose click is more than kStaleMs ago no longer goes.
#include <gtest/gtest.h>

#include "q7/q7_switch_pacer.h"

namespace {

using gp::q7::SwitchPacer;

TEST(Q7SwitchPacer, TheGapCountsFromTheMomentTheLastSwitchReachedTheMeter) {
    SwitchPacer pacer;
    EXPECT_TRUE(pacer.due(0)) << "the first goes at once";
    pacer.sent(1000);
    const struct {
        int64_t atMs;
        bool due;
    } rows[] = {{1000, false}, {1249, false}, {1250, true}, {5000, true}};
    for (const auto& r : rows) EXPECT_EQ(pacer.due(r.atMs), r.due) << r.atMs;
    // A slow send: the gap counts from its end.
    pacer.sent(1600);
    EXPECT_FALSE(pacer.due(1849));
    EXPECT_TRUE(pacer.due(1850));
}

TEST(Q7SwitchPacer, ARequestIsStaleOnceItsClickIsOverHalfASecondAgo) {
    const struct {
        int64_t clickMs, nowMs;
        bool stale;
    } rows[] = {
        {1000, 1000, false},
        {1000, 1000 + SwitchPacer::kStaleMs, false},
        {1000, 1001 + SwitchPacer::kStaleMs, true},
        {1000, 4000, true},
        {1000, 900, false},  // a click stamped ahead of the clock's read
    };
    for (const auto& r : rows) EXPECT_EQ(SwitchPacer::stale(r.clickMs, r.nowMs), r.stale) << r.clickMs << " " << r.nowMs;
    EXPECT_EQ(SwitchPacer::kStaleMs, gp::q7::kStaleInputMs);
}

}  // namespace

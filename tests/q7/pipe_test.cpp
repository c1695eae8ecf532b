// The bridge's frames against a test host on a real channel.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/repeat_gate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_pipe_frames.h"
#include "q7/q7_records.h"
#include "tests/q7/bridge_fixture.h"
#include "tests/testkit/random_run.h"
#include "tests/testkit/testkit.h"

using gp::test::BridgeFixture;

namespace {

std::vector<uint8_t> frame(uint8_t type, std::vector<uint8_t> payload) {
    std::vector<uint8_t> f(3 + payload.size());
    f[0] = type;
    f[1] = static_cast<uint8_t>(payload.size());
    f[2] = static_cast<uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), f.begin() + 3);
    return f;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

gp::q7::Record record(uint8_t seed) {
    gp::q7::Record r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(seed + i);
    return r;
}

struct Pair {
    uint8_t a, b;
    bool operator==(const Pair&) const = default;
};

std::vector<Pair> popAll() {
    std::vector<Pair> out;
    uint8_t a, b;
    while (q7GuiHostPopSwitch(a, b)) out.push_back({a, b});
    return out;
}

}  // namespace

class Q7Pipe : public BridgeFixture {
protected:
    void SetUp() override {
        connectHost();
        ASSERT_TRUE(makeReady());
    }
};

TEST_F(BridgeFixture, NothingFlowsBeforeReady) {
    connectHost();
    const auto rec = record(1);
    q7GuiHostFeedElectrical(rec.data());
    q7GuiHostFeedTemperature(rec.data());
    q7GuiHostMouse(1, 2, 0);
    EXPECT_TRUE(hostReceive(200).empty());
    hostSend(frame(0x53, {4, 5}));
    uint8_t a, b;
    EXPECT_FALSE(q7GuiHostPopSwitch(a, b));
    // Once ready, the waiting request is read and the records flow.
    ASSERT_TRUE(makeReady());
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b));
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 5);
    q7GuiHostFeedElectrical(rec.data());
    EXPECT_EQ(hostReceive().size(), 66u);
    // No write before ready was counted as dropped.
    for (const auto& l : bridgeLines()) EXPECT_EQ(l.find("dropped"), std::string::npos) << l;
}

TEST_F(Q7Pipe, RecordsGoOutWholeAndInOrder) {
    const auto e = record(0x20), aux = record(0x80);
    q7GuiHostFeedElectrical(e.data());
    q7GuiHostFeedTemperature(aux.data());
    q7GuiHostFeedElectrical(nullptr);
    const auto first = hostReceive(), second = hostReceive();
    std::vector<uint8_t> expectFirst = frame(2, std::vector<uint8_t>(e.begin(), e.end()));
    std::vector<uint8_t> expectSecond = frame(3, std::vector<uint8_t>(aux.begin(), aux.end()));
    EXPECT_EQ(first, expectFirst);
    EXPECT_EQ(second, expectSecond);
    EXPECT_TRUE(hostReceive(100).empty());
}

// x, y and kind, then the time the input was made on the clock the host
// ages it by, all little-endian.
TEST_F(Q7Pipe, MouseFrameIsTwentyLittleEndianBytesEndingInItsTime) {
    struct Case {
        int x, y, kind;
        std::vector<uint8_t> head;
    };
    const Case cases[] = {
        {10, -2, 1, {6, 20, 0, 10, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
        {0x12345, 0x7FFFFFFF, 2, {6, 20, 0, 0x45, 0x23, 0x01, 0, 0xFF, 0xFF, 0xFF, 0x7F, 2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const int64_t before = gp::q7::pipeClockNs();
        q7GuiHostMouse(c.x, c.y, c.kind);
        const int64_t after = gp::q7::pipeClockNs();
        const std::vector<uint8_t> got = hostReceive();
        ASSERT_EQ(got.size(), 23u);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 15), c.head);
        int64_t made = 0;
        for (int k = 7; k >= 0; --k) made = made << 8 | got[15 + k];
        EXPECT_GE(made, before);
        EXPECT_LE(made, after);
        const gp::q7::MouseEvent e = gp::q7::decodeMouseEvent(got.data() + 3);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.madeNs, made);
    }
}

TEST_F(Q7Pipe, SwitchFramesOfOneAndThreeBytes) {
    hostSend(frame(0x53, {9}));
    EXPECT_TRUE(popAll().empty());
    hostSend(frame(0x53, {0xFF, 0x01, 0x33}));
    EXPECT_EQ(popAll(), (std::vector<Pair>{{0xFF, 0x01}}));
    EXPECT_EQ(capture_.count("[Q7GUI] HUD switch request 255 1"), 1u);
}

// A switch request carries the time of its click, which the worker gets
// with the pair; one of the pair alone is stamped when the bridge takes it.
// Each press the host reports as not taken, and each request the queue has
// no room for, counts as a click not taken.
TEST_F(Q7Pipe, SwitchRequestsCarryTheirClickTimeAndClicksNotTakenAreCounted) {
    const int64_t click = gp::q7::pipeClockNs() - 300'000'000;
    const auto request = gp::q7::encodeSwitchRequest(4, 0, click);
    hostSend(frame(0x53, std::vector<uint8_t>(request.begin(), request.end())));
    uint8_t a = 0, b = 0;
    int64_t clickNs = 0;
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b, &clickNs));
    EXPECT_EQ(Pair({a, b}), Pair({4, 0}));
    EXPECT_EQ(clickNs, click);
    const int64_t before = gp::q7::pipeClockNs();
    hostSend(frame(0x53, {7, 7}));
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b, &clickNs));
    EXPECT_GE(clickNs, before);
    EXPECT_LE(clickNs, gp::q7::pipeClockNs());

    const uint64_t notTaken = q7GuiHostClicksNotTaken();
    hostSend(concat({frame(0x4E, {}), frame(0x4E, {})}));
    EXPECT_TRUE(popAll().empty());
    EXPECT_EQ(q7GuiHostClicksNotTaken(), notTaken + 2);
    std::vector<uint8_t> flood;
    for (size_t k = 0; k < gp::q7gui::kSwitchQueueLimit + 3; ++k)
        flood = concat({flood, frame(0x53, {static_cast<uint8_t>(k), 0})});
    hostSend(flood);
    EXPECT_EQ(popAll().size(), gp::q7gui::kSwitchQueueLimit);
    EXPECT_EQ(q7GuiHostClicksNotTaken(), notTaken + 5) << "three requests had no room";
    q7GuiHostReportClickNotTaken();
    EXPECT_EQ(q7GuiHostClicksNotTaken(), notTaken + 6);
}

// Every message counts against a pop's bound, an empty one too: a host
// sending empty messages before its switch request is read 16 messages a
// pop, never all in one while the lock the window's frame copy takes is
// held.
TEST_F(Q7Pipe, EmptyMessagesCountAgainstThePopsBound) {
    for (int i = 0; i < 160; ++i) hostSend({});
    hostSend(frame(0x53, {6, 1}));
    uint8_t a = 0, b = 0;
    for (int pop = 0; pop < 10; ++pop) ASSERT_FALSE(q7GuiHostPopSwitch(a, b)) << "pop " << pop;
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b));
    EXPECT_EQ(Pair({a, b}), Pair({6, 1}));
    EXPECT_FALSE(q7GuiHostPopSwitch(a, b));
}

// The window's look for clicks not taken (every frame) takes what the host
// sent, so its reports count without the worker, and drops each queued
// request whose click is too long ago for it to reach the meter in time;
// one still in time stays queued for the worker until it is not.
TEST_F(Q7Pipe, TheWindowsLookDropsQueuedRequestsTooOldToReachTheMeterAndTakesReports) {
    const uint64_t before = q7GuiHostClicksNotTaken();
    const int64_t now = gp::q7::pipeClockNs();
    const auto old = gp::q7::encodeSwitchRequest(1, 0, now - 600'000'000);
    const auto fresh = gp::q7::encodeSwitchRequest(2, 0, now - 350'000'000);
    hostSend(concat({frame(0x53, std::vector<uint8_t>(old.begin(), old.end())),
                     frame(0x53, std::vector<uint8_t>(fresh.begin(), fresh.end())), frame(0x4E, {})}));
    ASSERT_TRUE(gp::test::waitUntil([&] { return q7GuiHostClicksNotTaken() >= before + 2; }));
    EXPECT_EQ(capture_.count("[Q7GUI] switch request dropped (stale): 1 0"), 1u);
    // Once the second's click is over half a second ago, it goes too.
    ASSERT_TRUE(gp::test::waitUntil([&] { return q7GuiHostClicksNotTaken() >= before + 3; }));
    EXPECT_EQ(q7GuiHostClicksNotTaken(), before + 3);
    uint8_t a = 0, b = 0;
    EXPECT_FALSE(q7GuiHostPopSwitch(a, b));
    // One in time stays for the worker.
    const auto later = gp::q7::encodeSwitchRequest(3, 0, gp::q7::pipeClockNs());
    hostSend(frame(0x53, std::vector<uint8_t>(later.begin(), later.end())));
    ASSERT_TRUE(gp::test::waitUntil([&] {
        q7GuiHostClicksNotTaken();
        return !gp::q7gui::g_switch_q.empty();
    }));
    EXPECT_EQ(q7GuiHostClicksNotTaken(), before + 3);
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b));
    EXPECT_EQ(a, 3);
}

TEST_F(Q7Pipe, TwoFramesInOneMessageGiveTwoPairsFromOneRead) {
    hostSend(concat({frame(0x53, {1, 2}), frame(0x53, {3, 4})}));
    uint8_t a, b;
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b));
    EXPECT_EQ(Pair({a, b}), Pair({1, 2}));
    // A later message waits while a pair is still queued.
    hostSend(frame(0x53, {5, 6}));
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b));
    EXPECT_EQ(Pair({a, b}), Pair({3, 4}));
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b));
    EXPECT_EQ(Pair({a, b}), Pair({5, 6}));
}

// Each message is taken on its own: the parts of a frame split across
// messages are each a message cut short, dropped whole with a line, and
// never joined into a frame.
TEST_F(Q7Pipe, AFrameSplitAcrossMessagesIsDroppedNotJoined) {
    hostSend({0x53, 0x02});
    hostSend({0x00, 7});
    hostSend({8, 0x53});
    hostSend({0x02, 0x00, 9, 10});
    EXPECT_TRUE(popAll().empty());
    EXPECT_EQ(capture_.count("[Q7GUI] dropped a cut-short message of 2 bytes (type 83)"), 1u);
    // The next whole message is taken.
    hostSend(frame(0x53, {9, 10}));
    EXPECT_EQ(popAll(), (std::vector<Pair>{{9, 10}}));
}

TEST_F(Q7Pipe, EventsAreLoggedAndUnknownFramesSkipped) {
    hostSend(concat({frame(0x45, {1}), frame(0x45, {}), frame(0x99, {0x53, 2, 0, 1, 1}), frame(0x52, {1, 2}),
                     frame(0x53, {11, 12})}));
    EXPECT_EQ(popAll(), (std::vector<Pair>{{11, 12}}));
    EXPECT_EQ(capture_.count("[Q7GUI] GUI event 1"), 1u);
    EXPECT_EQ(capture_.count("[Q7GUI] GUI event"), 1u);
    EXPECT_EQ(capture_.count("[Q7GUI] HUD switch request"), 1u);
}

// A host flooding switch frames gets the queue-full line once, then at most
// one counted line per few seconds, not one per frame.
TEST_F(Q7Pipe, SwitchQueueIsCappedAtSixteenAndItsFloodLineRateLimited) {
    const int64_t start = gp::steadyMs();
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> burst;
        for (uint8_t k = 0; k < 60; ++k) {
            auto f = frame(0x53, {k, static_cast<uint8_t>(k + 100)});
            burst.insert(burst.end(), f.begin(), f.end());
        }
        hostSend(burst);
        const auto pairs = popAll();
        if (round > 0) continue;
        ASSERT_EQ(pairs.size(), gp::q7gui::kSwitchQueueLimit);
        for (size_t k = 0; k < pairs.size(); ++k) EXPECT_EQ(pairs[k], Pair({uint8_t(k), uint8_t(k + 100)}));
    }
    const int64_t elapsed = gp::steadyMs() - start;
    EXPECT_EQ(capture_.count("[Q7GUI] switch queue full, dropped 16 116"), 1u);
    EXPECT_LE(capture_.count("[Q7GUI] switch queue full, dropped"),
              static_cast<size_t>(1 + elapsed / gp::log::RepeatGate::kIntervalMs + 1));
}

// Records numbered from `first` on: record k carries k in its first bytes.
gp::q7::Record numbered(uint32_t k) {
    gp::q7::Record r = record(static_cast<uint8_t>(k));
    r[0] = static_cast<uint8_t>(k);
    r[1] = static_cast<uint8_t>(k >> 8);
    return r;
}

// A host that stops reading: at least 65,536 bytes of record frames wait
// without loss and arrive whole and in order once it reads again; past that
// the newest frames are dropped with one line per 5 s, and nothing blocks.
TEST_F(Q7Pipe, AStalledHostGetsSixtyFourKiBOfFramesThenTheNewestAreDropped) {
    auto dropLines = [&] { return capture_.count("[Q7GUI] pipe write dropped ("); };
    // The frames of every message the host end can read now, each message
    // whole.
    std::vector<gp::q7::Record> frames;
    auto readAllWaiting = [&] {
        size_t taken = 0;
        for (std::vector<uint8_t> m; !(m = hostReceive(100)).empty(); ++taken)
            EXPECT_TRUE(gp::q7::takeMessage(m.data(), m.size(), [&](uint8_t type, const uint8_t* payload, uint16_t length) {
                ASSERT_EQ(type, 2);
                ASSERT_EQ(length, gp::q7::kRecordSize);
                gp::q7::Record r;
                std::copy(payload, payload + length, r.begin());
                frames.push_back(r);
            }));
        return taken;
    };
    const size_t frameSize = 3 + gp::q7::kRecordSize;
    const uint32_t inFlight = (65536 + frameSize - 1) / frameSize;
    uint32_t sent = 0;
    for (; sent < inFlight; ++sent) q7GuiHostFeedElectrical(numbered(sent).data());
    EXPECT_EQ(dropLines(), 0u);
    while (dropLines() == 0 && sent < 100000) q7GuiHostFeedElectrical(numbered(sent++).data());
    ASSERT_EQ(dropLines(), 1u);
    const uint32_t kept = sent - 1;  // the frame that found the queue full is the first lost
    for (int k = 0; k < 200; ++k) q7GuiHostFeedTemperature(numbered(0xFFFF).data());
    EXPECT_EQ(dropLines(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5200));
    q7GuiHostFeedTemperature(numbered(0xFFFF).data());
    ASSERT_EQ(dropLines(), 2u);
    std::vector<std::string> lines;
    for (const auto& l : bridgeLines())
        if (l.find("pipe write dropped") != std::string::npos) lines.push_back(l);
    EXPECT_EQ(lines[0], "[Q7GUI] pipe write dropped (1 so far, err=" + std::to_string(EAGAIN) + " wrote=0)");
    EXPECT_EQ(lines[1].rfind("[Q7GUI] pipe write dropped (202 so far, err=", 0), 0u) << lines[1];

    // The host reads again: every kept frame, in order, then what follows;
    // no frame split across messages.
    for (int pass = 0; pass < 100; ++pass) {
        const size_t got = readAllWaiting();
        uint8_t a, b;
        q7GuiHostPopSwitch(a, b);  // sends what still waits on our side
        std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
        if (gp::q7gui::g_tx.empty() && got == 0) break;
    }
    readAllWaiting();
    ASSERT_EQ(frames.size(), kept);
    EXPECT_GE(kept * frameSize, 65536u);
    for (uint32_t k = 0; k < kept; ++k) ASSERT_EQ(frames[k], numbered(k)) << k;
    const gp::q7::Record next = numbered(7);
    q7GuiHostFeedElectrical(next.data());
    EXPECT_EQ(hostReceive(), frame(2, std::vector<uint8_t>(next.begin(), next.end())));
}

// The bridge on a tick of the test's own.
class Q7PipeOnTick : public Q7Pipe {
protected:
    void SetUp() override {
        Q7Pipe::SetUp();
        std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
        gp::q7gui::hostStartConfig().tickMs = [this] { return tick.load(); };
        gp::q7gui::resetHostWatchLocked();
    }
    void TearDown() override {
        std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
        gp::q7gui::hostStartConfig() = {};
        gp::q7gui::g_host_ends = 0;
        gp::q7gui::g_fail_tick = 0;
    }
    // `ms` of the tick, a record fed and a frame copied every 100 ms; with
    // `hostReads` the host takes each record.
    void advance(uint32_t ms, bool hostReads) {
        for (uint32_t t = 0; t < ms; t += 100) {
            tick += 100;
            q7GuiHostFeedElectrical(rec_.data());
            if (hostReads) {
                EXPECT_EQ(hostReceive().size(), 66u);
            }
            q7GuiHostFrame(px_, w_, h_);
        }
    }

    std::atomic<uint32_t> tick{1000};

private:
    const gp::q7::Record rec_ = record(3);
    std::vector<uint8_t> px_;
    int w_ = 0, h_ = 0;
};

// Whether the host responds is what it takes of what we send, on the
// bridge's tick: a host that takes every message is live however long its
// picture stays the same (a still screen publishes no frame), and so is one
// that is sent nothing. One that leaves records unread for 3000 ms is not
// responding (mouse input is dropped), live again once it reads, and ended
// by the frame copy after 10000 ms.
TEST_F(Q7PipeOnTick, AHostThatLeavesRecordsUnreadIsNotRespondingThenEnded) {
    advance(20000, true);  // a still panel that takes every record
    EXPECT_TRUE(q7GuiHostResponding());
    tick += 20000;  // nothing sent, nothing read
    EXPECT_TRUE(q7GuiHostResponding());

    advance(3000, false);  // the first unread record 2900 ms ago
    EXPECT_TRUE(q7GuiHostResponding());
    advance(100, false);
    EXPECT_FALSE(q7GuiHostResponding());
    EXPECT_TRUE(q7GuiHostReady());
    EXPECT_EQ(capture_.count("[Q7GUI] helper not responding: "), 1u);
    q7GuiHostMouse(1, 1, 1);  // dropped: nothing of it reaches the host
    // It reads again: its records, no mouse frame, and it is live.
    for (std::vector<uint8_t> m; !(m = hostReceive(100)).empty();) EXPECT_EQ(m[0], 2);
    EXPECT_TRUE(q7GuiHostResponding());
    EXPECT_EQ(capture_.count("[Q7GUI] helper responding again after 3000 ms"), 1u);

    advance(10000, false);
    EXPECT_TRUE(q7GuiHostReady());
    advance(100, false);
    EXPECT_FALSE(q7GuiHostReady());
    EXPECT_EQ(capture_.count("[Q7GUI] helper not responding for 10000 ms, ended, next start in 2000 ms"), 1u);
}

// A host that sends nothing but empty messages, as fast as the channel
// takes them (more each step than a pop takes), and reads nothing: the
// worker's pops stay bounded, so the frame copy keeps running, and the host
// is judged by what it leaves unread as a silent one is: not responding
// after 3000 ms, ended after 10000 ms.
TEST_F(Q7PipeOnTick, AHostSendingOnlyEmptyMessagesIsJudgedAsASilentOne) {
    uint64_t sent = 0;
    auto flood = [&] {
        int err = 0;
        for (int i = 0; i < 64 && host_.sendNow("", 0, err) == 0; ++i) ++sent;
    };
    const gp::q7::Record rec = record(5);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    uint8_t a = 0, b = 0;
    bool respondingAt2900 = false, respondingAt3000 = true;
    int steps = 0;
    while (q7GuiHostReady() && steps < 200) {
        ++steps;
        tick += 100;
        flood();
        q7GuiHostFeedElectrical(rec.data());
        EXPECT_FALSE(q7GuiHostPopSwitch(a, b));
        q7GuiHostFrame(px, w, h);
        if (steps == 30) respondingAt2900 = q7GuiHostResponding();
        if (steps == 31) respondingAt3000 = q7GuiHostResponding();
    }
    EXPECT_GT(sent, 16u * static_cast<uint64_t>(steps)) << "more than the pops took: messages were left waiting";
    EXPECT_TRUE(respondingAt2900);
    EXPECT_FALSE(respondingAt3000);
    EXPECT_FALSE(q7GuiHostReady());
    EXPECT_EQ(steps, 101) << "ended 10000 ms after it stopped taking what it was sent";
    EXPECT_EQ(capture_.count("[Q7GUI] helper not responding: "), 1u);
    EXPECT_EQ(capture_.count("[Q7GUI] helper not responding for 10000 ms, ended"), 1u);
}

// Mouse input is sent while the host takes what it is sent, and not once it
// has left bytes unread for 250 ms, half the age at which the host drops
// input (long before it counts as not responding): the input could reach
// it only when it reads again, stale. A line
// says so, and the bridge says it takes no input then. The release of a
// press that went still goes (the host cancels the press when it comes
// stale); a release whose press did not go never does.
TEST_F(Q7PipeOnTick, NoMouseInputForAHostThatLeftWhatItWasSentUnreadFor250Ms) {
    auto takeAll = [&] {
        std::vector<uint8_t> types;
        for (std::vector<uint8_t> m; !(m = hostReceive(100)).empty();)
            types.push_back(static_cast<uint8_t>(m[0] == 6 ? m[11] + 10 : m[0]));
        return types;
    };
    advance(100, true);
    advance(300, false);  // the first unread record 200 ms ago
    EXPECT_TRUE(q7GuiHostTakesInput());
    q7GuiHostMouse(5, 6, 1);
    tick += 50;
    EXPECT_FALSE(q7GuiHostTakesInput());
    q7GuiHostMouse(5, 6, 0);  // 250 ms: dropped
    q7GuiHostMouse(5, 6, 2);  // the release of the press that went
    EXPECT_TRUE(q7GuiHostResponding());
    const std::vector<std::string> lines = bridgeLines();
    const auto dropped = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("[Q7GUI] mouse input dropped: helper has left ");
    });
    ASSERT_NE(dropped, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_TRUE(dropped->ends_with(" bytes unread for 250 ms")) << *dropped;
    // Records are type 2; mouse frames 10 + their kind.
    EXPECT_EQ(takeAll(), (std::vector<uint8_t>{2, 2, 2, 11, 12}));
    EXPECT_TRUE(q7GuiHostTakesInput());
    q7GuiHostMouse(5, 6, 2);  // no press went: nothing
    q7GuiHostMouse(5, 6, 0);
    EXPECT_EQ(takeAll(), (std::vector<uint8_t>{10}));
    advance(600, false);
    const uint64_t notTaken = q7GuiHostClicksNotTaken();
    q7GuiHostMouse(5, 6, 1);  // dropped, and so is its release
    EXPECT_EQ(q7GuiHostClicksNotTaken(), notTaken + 1) << "the dropped press is a click not taken";
    advance(100, true);
    q7GuiHostMouse(5, 6, 2);
    EXPECT_EQ(takeAll(), (std::vector<uint8_t>{2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(q7GuiHostClicksNotTaken(), notTaken + 1);
}

// The same rules over a seeded random run of presses, releases and moves
// while the host reads or leaves what it is sent: the host gets no release
// without its press, a press or a move only while the bridge says it takes
// input, and the release of every press it got. GP_RANDOM_STEPS sets a
// longer run and GP_RANDOM_SEED repeats one.
TEST_F(Q7PipeOnTick, RandomInputGivesTheHostNoReleaseWithoutItsPress) {
    gp::test::RandomRun run(300);
    SCOPED_TRACE(run.label());
    const int steps = run.steps;
    std::mt19937& rng = run.rng;
    std::vector<int> sent, got;
    // The kinds of the mouse frames among everything waiting for the host.
    auto drain = [&] {
        for (std::vector<uint8_t> m; !(m = hostReceive(20)).empty();)
            for (size_t at = 0; at + 3 <= m.size(); at += 3 + gp::q7::readU16(m.data() + at + 1))
                if (m[at] == 6) got.push_back(m[at + 11]);
    };
    bool hostReads = true;
    bool pressWent = false;
    uint32_t unreadMs = 0;
    for (int i = 0; i < steps; ++i) {
        // Unread spells of up to 5 s: not responding at 3 s, never ended.
        const bool reads = unreadMs > 5000 || (rng() % 8 == 0 ? !hostReads : hostReads);
        if (reads && !hostReads) drain();
        hostReads = reads;
        const uint32_t ms = 100 * (1 + rng() % 3);
        unreadMs = hostReads ? 0 : unreadMs + ms;
        advance(ms, hostReads);
        const int kind = static_cast<int>(rng() % 3);
        const bool takes = q7GuiHostTakesInput();
        q7GuiHostMouse(1, 2, kind);
        if (kind == 2 ? pressWent : takes) sent.push_back(kind);
        if (kind == 1) pressWent = takes;
        if (kind == 2) pressWent = false;
        if (hostReads) drain();
    }
    drain();
    EXPECT_EQ(got, sent);
}

// A release made a while ago is stamped with the time it was made.
TEST_F(Q7Pipe, InputIsStampedWithTheTimeItWasMade) {
    q7GuiHostMouse(1, 1, 1);
    hostReceive();
    const int64_t before = gp::q7::pipeClockNs();
    q7GuiHostMouse(1, 1, 2, 700);
    const std::vector<uint8_t> got = hostReceive();
    ASSERT_EQ(got.size(), 23u);
    const gp::q7::MouseEvent e = gp::q7::decodeMouseEvent(got.data() + 3);
    EXPECT_LE(e.madeNs, gp::q7::pipeClockNs() - 700'000'000);
    EXPECT_GE(e.madeNs, before - 700'000'000);
}

TEST_F(Q7Pipe, StopSendsTheCloseFrameAndResetsEverything) {
    hostSend(frame(0x53, {1, 2}));
    hostSend(frame(0x53, {3, 4}));
    uint8_t a, b;
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b));
    q7GuiHostStop();
    EXPECT_FALSE(q7GuiHostReady());
    EXPECT_EQ(hostReceive(), (std::vector<uint8_t>{5, 0, 0}));
    EXPECT_EQ(host_.receive(&a, 1, 1000), -1);  // the bridge closed its end
    EXPECT_FALSE(q7GuiHostPopSwitch(a, b));
    q7GuiHostStop();  // nothing open: nothing happens
    std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
    EXPECT_TRUE(gp::q7gui::g_switch_q.empty());
    EXPECT_TRUE(gp::q7gui::g_rx.empty());
    EXPECT_FALSE(gp::q7gui::g_fb.valid());
}

TEST(Q7PipeNames, Name) {
    EXPECT_EQ(gp::q7gui::pipeNameFor(4242, 4294967295ul), "gaugepost-q7gui-4242-4294967295");
}

namespace {
// A stand-in host process that never reads its channel and never exits.
int spawnStubbornHost() {
    pid_t pid = ::fork();
    if (pid == 0) {
        for (;;) ::pause();
    }
    return pid;
}
}  // namespace

TEST_F(Q7Pipe, StopEndsAHostThatIgnoresTheCloseFrame) {
    const int pid = spawnStubbornHost();
    ASSERT_GT(pid, 0);
    {
        std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
        gp::q7gui::g_proc = pid;
    }
    const auto t0 = std::chrono::steady_clock::now();
    q7GuiHostStop();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 400);
    // It never leaves by itself: ended and collected, no such child any more.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
    EXPECT_EQ(gp::q7gui::g_proc, 0);
}

TEST_F(Q7Pipe, AHostProcessThatExitedEndsReady) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ASSERT_GT(pid, 0);
    {
        std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
        gp::q7gui::g_proc = pid;
    }
    ASSERT_TRUE(gp::test::waitUntil([&] {
        std::vector<uint8_t> px;
        int w, h;
        q7GuiHostFrame(px, w, h);
        return !q7GuiHostReady();
    }));
    // The records stop; the tear-down still collects the child.
    q7GuiHostStop();
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

// A host flooding events and switch requests: the first line of each kind,
// then at most one counted line per few seconds. Every line is written with
// the bridge's lock free, so the Q7 worker and the frame copy never wait on
// the log file.
TEST_F(Q7Pipe, FloodLinesAreRateLimitedAndWrittenWithoutTheLock) {
    std::atomic<int> writtenLocked{0};
    gp::log::Capture observed(false, [&](const gp::log::Entry& e) {
        if (e.stream != gp::log::Stream::File) return;
        const bool free = std::async(std::launch::async, [] {
                              if (!gp::q7gui::g_mu.try_lock()) return false;
                              gp::q7gui::g_mu.unlock();
                              return true;
                          }).get();
        if (!free) ++writtenLocked;
    });
    q7GuiHostStop();  // the fixture's host: ready again below, observed
    connectHost();
    ASSERT_TRUE(makeReady());
    const int64_t start = gp::steadyMs();
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> burst;
        for (uint8_t k = 0; k < 8; ++k) {
            burst = concat({burst, frame(0x45, {k}), frame(0x53, {k, 1})});
        }
        hostSend(burst);
        popAll();
    }
    const int64_t elapsed = gp::steadyMs() - start;
    const size_t limit = static_cast<size_t>(1 + elapsed / gp::log::RepeatGate::kIntervalMs + 1);
    EXPECT_GE(observed.count("[Q7GUI] GUI event 0"), 1u);
    EXPECT_LE(observed.count("[Q7GUI] GUI event"), limit);
    EXPECT_GE(observed.count("[Q7GUI] HUD switch request 0 1"), 1u);
    EXPECT_LE(observed.count("[Q7GUI] HUD switch request"), limit);
    q7GuiHostStop();
    EXPECT_GE(observed.count("[Q7GUI] ShowQ7GUI hwnd=77 framebuffer mapped"), 1u);
    EXPECT_EQ(writtenLocked.load(), 0);
}

// Starting and ending the panel host, against a scripted host started as a
// real child process over a real channel and shared memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "common/clock.h"
#include "common/log.h"
#include "common/repeat_gate.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_usb_thread.h"
#include "sim/q7_meter_sim.h"
#include "tests/testkit/testkit.h"

using namespace std::chrono_literals;
namespace q7gui = gp::q7gui;

namespace {

constexpr int64_t kOwner = 0x5150;

// The installed places of the panel folder and the host, and the build
// tree's beside the program, as the start's "not found" lines name them.
std::string installed(const std::string& main, const char* relative) {
    return std::filesystem::path(main + "/" + relative).lexically_normal().string();
}
std::string panelPlaces(const std::string& main) {
    return installed(main, GP_BIN_TO_PANEL) + "/libQ7GUI.so or " + main + "/q7-gui/libQ7GUI.so";
}
std::string hostPlaces(const std::string& main) {
    return installed(main, GP_BIN_TO_HELPERS) + "/q7-gui-host32 or " + main + "/q7-gui-host32";
}

int64_t msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// A simulated Q7 meter behind the fake HID transport and the Q7 worker
// that polls it (started by the test).
struct SimulatedMeter {
    gp::sim::FakeHidTransport transport;
    gp::hid::ScopedTransport scoped{transport};
    std::shared_ptr<gp::sim::Q7MeterSim> meter = std::make_shared<gp::sim::Q7MeterSim>();
    bool plugged = (meter->setName("Q7 Pro"), transport.add(meter), true);
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> flag{false};
    Q7UsbThread worker{state, queue};
};

}  // namespace

class Q7HostStart : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder_.file("q7-gui"));
        gp::test::writeText(folder_.file("q7-gui/libQ7GUI.so"), "");
        std::filesystem::create_symlink(GP_FAKE_Q7_HOST, folder_.file("q7-gui-host32"));
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        q7gui::g_fail_tick = 0;
        q7gui::g_quiet_starts = 0;
        q7gui::g_host_ends = 0;
        q7gui::forgetLimitedLinesLocked();
        q7gui::HostStartConfig& c = q7gui::hostStartConfig();
        c.programFolder = folder_.path();
        // The program's own waits for a host to report: a host started on a
        // loaded machine needs them. Connecting may take such a host longer
        // than the program's 8 s; only the tests of that bound keep it.
        c.connectTries = kPatientConnectTries;
        c.tickMs = [this] { return tick_.load(); };
    }
    void TearDown() override {
        q7GuiHostStop();
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        q7gui::hostStartConfig() = {};
        q7gui::g_fail_tick = 0;
        q7gui::g_quiet_starts = 0;
    }

    void useHost(const std::string& mode) { mode_.emplace("GP_FAKE_HOST", mode); }
    // Short waits, for a host that never connects or never reports ready:
    // it does nothing in them, so their length changes nothing seen.
    static constexpr int kShortConnectTryMs = 10;
    static constexpr int kShortReadyDeadlineMs = 200;
    static constexpr int kPatientConnectTries = 6000;  // 10 min of the program's tries
    static inline const int kProgramConnectTries = q7gui::HostStartConfig{}.connectTries;
    void setWaits(int connectTries, int connectTryMs, int readyDeadlineMs) {
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        q7gui::hostStartConfig().connectTries = connectTries;
        q7gui::hostStartConfig().connectTryMs = connectTryMs;
        q7gui::hostStartConfig().readyDeadlineMs = readyDeadlineMs;
    }
    void programWaits() {
        setWaits(kPatientConnectTries, q7gui::HostStartConfig{}.connectTryMs, q7gui::HostStartConfig{}.readyDeadlineMs);
    }
    // The line of a start whose host sent no ready message within `deadlineMs`.
    static std::string noReadyLine(int deadlineMs) {
        return "[Q7GUI] helper did not report HWND (none within " + std::to_string(deadlineMs) + " ms)";
    }
    std::vector<std::string> lines() const { return capture_.lines(gp::log::Stream::File); }
    // The lines since the last call.
    std::vector<std::string> newLines() {
        auto all = lines();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    int hostPid() {
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        return q7gui::g_proc;
    }
    // Calls the frame copy, as the view does every display frame, until it
    // finds the ready host gone and has reaped it.
    bool waitForHostEnd() {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        return gp::test::waitUntil([&] {
            q7GuiHostFrame(px, w, h);
            return !q7GuiHostReady() && hostPid() == 0;
        });
    }
    std::string pipeName() {
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        return q7gui::g_pipe_name;
    }

    gp::test::TempDir folder_;
    gp::test::TempDir profile_;
    gp::test::TempDir runtime_;
    gp::test::ScopedEnv userProfile_{"USERPROFILE", profile_.path()};
    gp::test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
    gp::test::ScopedEnv panelDir_{"GAUGEPOST_Q7GUI_DIR", std::nullopt};
    std::optional<gp::test::ScopedEnv> mode_;
    std::atomic<uint32_t> tick_{50000};
    gp::log::Capture capture_{false};
    size_t seen_ = 0;
};

// Every row of the failure table: its lines, and whether the next start is
// held back. After each the bridge is idle and the host reaped.
TEST_F(Q7HostStart, EachFailureLogsItsLinesAndHoldsBackOnlyWhereItShould) {
    const std::string host = folder_.file("q7-gui-host32");
    const std::string lib = folder_.file("q7-gui/libQ7GUI.so");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int64_t owner;
        std::vector<std::string> lines;
        bool heldBack;
        std::string problem = "Q7 panel host did not start";  // what the window says
    } const cases[] = {
        {"owner 0", [] {}, 0, {}, false, ""},
        {"no library", [&] { std::filesystem::rename(lib, lib + ".off"); }, kOwner,
         {"[Q7GUI] libQ7GUI.so not found (expected " + panelPlaces(folder_.path()) + ")"}, true,
         "Q7 panel library libQ7GUI.so not found"},
        {"no host", [&] { std::filesystem::rename(host, host + ".off"); }, kOwner,
         {"[Q7GUI] missing " + hostPlaces(folder_.path())}, true, "Q7 panel host q7-gui-host32 not found"},
        {"exits early", [&] { useHost("exit"); }, kOwner,
         {"[Q7GUI] helper exited before pipe connect (exited with status 3)", "[Q7GUI] helper did not connect pipe"},
         true},
        {"never connects",
         [&] {
             useHost("never");
             setWaits(kProgramConnectTries, kShortConnectTryMs, q7gui::HostStartConfig{}.readyDeadlineMs);
         },
         kOwner, {"[Q7GUI] helper did not connect pipe"}, true},
        {"silent",
         [&] {
             useHost("silent");
             setWaits(kPatientConnectTries, q7gui::HostStartConfig{}.connectTryMs, kShortReadyDeadlineMs);
         },
         kOwner, {noReadyLine(kShortReadyDeadlineMs)}, true},
        {"no framebuffer", [&] { useHost("no-fb"); }, kOwner, {"[Q7GUI] framebuffer open failed err=2"}, true},
        {"small framebuffer", [&] { useHost("small-fb"); }, kOwner, {"[Q7GUI] framebuffer map failed (too small)"}, true},
        {"wrong magic", [&] { useHost("bad-magic"); }, kOwner, {"[Q7GUI] framebuffer map failed (no magic)"}, true},
        {"unsealed framebuffer", [&] { useHost("unsealed"); }, kOwner,
         {"[Q7GUI] framebuffer map failed (size not sealed)"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        {
            // Each row is a first failure.
            std::lock_guard<std::mutex> lk(q7gui::g_mu);
            q7gui::g_host_ends = 0;
        }
        newLines();
        EXPECT_FALSE(q7GuiHostStart(c.owner));
        std::vector<std::string> want{"[Q7GUI] start Q7GUI host"};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(newLines(), want);
        EXPECT_EQ(q7GuiHostProblem(), c.problem);
        EXPECT_FALSE(q7GuiHostReady());
        EXPECT_EQ(hostPid(), 0);
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left, none unreaped

        // A start right after: held back (only its first line), or a new try.
        EXPECT_FALSE(q7GuiHostStart(c.owner));
        const auto again = newLines();
        if (c.heldBack)
            EXPECT_EQ(again, (std::vector<std::string>{"[Q7GUI] start Q7GUI host"}));
        else
            EXPECT_EQ(again, want);

        // Put everything back for the next row.
        programWaits();
        if (std::filesystem::exists(lib + ".off")) std::filesystem::rename(lib + ".off", lib);
        if (std::filesystem::exists(host + ".off")) std::filesystem::rename(host + ".off", host);
        tick_ += 5000;
    }
    // A good start clears the reason.
    mode_.reset();
    EXPECT_TRUE(q7GuiHostStart(kOwner));
    EXPECT_EQ(q7GuiHostProblem(), "");
}

TEST_F(Q7HostStart, HoldBackLastsTwoSecondsOfTicks) {
    std::filesystem::remove(folder_.file("q7-gui-host32"));
    const std::string missing = "[Q7GUI] missing " + hostPlaces(folder_.path());
    const std::vector<std::string> tried{"[Q7GUI] start Q7GUI host", missing};
    const std::vector<std::string> held{"[Q7GUI] start Q7GUI host"};
    EXPECT_FALSE(q7GuiHostStart(kOwner));
    EXPECT_EQ(newLines(), tried);
    const uint32_t failedAt = tick_;
    // Held-back calls come every display frame: the first writes its line,
    // the rest are counted onto the next real try's line.
    const std::vector<std::string> retried{"[Q7GUI] start Q7GUI host (repeated 2 times)", missing};
    struct Step {
        uint32_t after;
        std::vector<std::string> lines;
    } const steps[] = {{0, held}, {1000, {}}, {1999, {}}, {2000, retried}};
    uint32_t base = failedAt;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.after);
        tick_ = base + s.after;
        EXPECT_FALSE(q7GuiHostStart(kOwner));
        EXPECT_EQ(newLines(), s.lines);
    }
    // The tick counter wraps: the difference is taken unsigned.
    {
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        q7gui::g_fail_tick = 0xFFFFFF00u;
    }
    tick_ = 0x100;  // 512 ms later
    EXPECT_FALSE(q7GuiHostStart(kOwner));
    EXPECT_EQ(newLines(), held);
}

TEST_F(Q7HostStart, FramesBeforeReadyAreSkippedAndBytesAfterItAreKept) {
    useHost("event-first");
    ASSERT_TRUE(q7GuiHostStart(kOwner));
    EXPECT_TRUE(q7GuiHostReady());
    const auto l = newLines();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "[Q7GUI] ShowQ7GUI hwnd=16909060 framebuffer mapped");
    // The event before 'R' was skipped unread; the switch frame after it in
    // the same message is handed out.
    uint8_t a = 0, b = 0;
    ASSERT_TRUE(q7GuiHostPopSwitch(a, b));
    EXPECT_EQ(a, 9);
    EXPECT_EQ(b, 8);
    for (const auto& line : lines()) EXPECT_EQ(line.find("GUI event"), std::string::npos) << line;
}

// Each message is taken whole or not at all: a ready message cut in two is
// no ready message. The host ends after its two parts, so the start ends
// on what it sent, not on a deadline.
TEST_F(Q7HostStart, AReadyMessageCutInTwoIsDropped) {
    useHost("split");
    EXPECT_FALSE(q7GuiHostStart(kOwner));
    EXPECT_EQ(newLines(), (std::vector<std::string>{"[Q7GUI] start Q7GUI host",
                                                    "[Q7GUI] dropped a cut-short message of 3 bytes (type 82)",
                                                    "[Q7GUI] helper did not report HWND (exited with status 0)"}));
}

TEST_F(Q7HostStart, AStartWhileReadyReturnsAtOnceAndStopEndsTheHost) {
    useHost("ready");
    ASSERT_TRUE(q7GuiHostStart(kOwner));
    const int pid = hostPid();
    const std::string pipe = pipeName();
    ASSERT_GT(pid, 0);
    // The channel's listener is gone once the host is connected.
    EXPECT_FALSE(std::filesystem::exists(q7gui::channelPathFor(pipe)));
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gp::test::waitUntil([&] { return q7GuiHostFrame(px, w, h); }));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);

    newLines();
    EXPECT_TRUE(q7GuiHostStart(kOwner));
    EXPECT_EQ(newLines(), (std::vector<std::string>{"[Q7GUI] start Q7GUI host"}));
    EXPECT_EQ(hostPid(), pid);

    // With an hour's grace, a stop that returns found the host gone by
    // itself: it left on the close frame.
    {
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        q7gui::hostStartConfig().exitWaitMs = 3'600'000;
    }
    q7GuiHostStop();
    EXPECT_FALSE(q7GuiHostReady());
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(newLines(), std::vector<std::string>{});
}

// Installed, the host is in libexec/gaugepost/ and the library in
// lib/gaugepost/q7-gui/, both reached from the program's bin/.
TEST_F(Q7HostStart, TheInstalledLayoutStartsTheHostFromItsOwnFolder) {
    gp::test::TempDir prefix;
    const std::string bin = prefix.file("bin");
    const std::string panel = installed(bin, GP_BIN_TO_PANEL);
    const std::string helpers = installed(bin, GP_BIN_TO_HELPERS);
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(panel);
    std::filesystem::create_directories(helpers);
    gp::test::writeText(panel + "/libQ7GUI.so", "");
    std::filesystem::create_symlink(GP_FAKE_Q7_HOST, helpers + "/q7-gui-host32");
    {
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        q7gui::hostStartConfig().programFolder = bin;
    }
    useHost("ready");
    ASSERT_TRUE(q7GuiHostStart(kOwner));
    const int pid = hostPid();
    ASSERT_GT(pid, 0);
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec).string(), panel);
    q7GuiHostStop();
}

TEST_F(Q7HostStart, AHostThatDiesWhileReadyIsReplacedOnceTheHoldBackHasPassed) {
    useHost("ready");
    ASSERT_TRUE(q7GuiHostStart(kOwner));
    const int first = hostPid();
    newLines();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(waitForHostEnd());
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), -1);  // reaped when its end was seen
    EXPECT_EQ(newLines(), (std::vector<std::string>{
                              "[Q7GUI] helper killed by signal 9 (SIGKILL) while shown, next start in 2000 ms"}));
    EXPECT_FALSE(q7GuiHostStart(kOwner));
    EXPECT_EQ(hostPid(), 0);
    tick_ += 2000;
    ASSERT_TRUE(q7GuiHostStart(kOwner));
    EXPECT_NE(hostPid(), first);
}

// A stand-in host that ends on its own right after its ready message, by
// exit or by a crash: each end is one failed start, the hold-back doubles
// from 2000 ms while hosts keep ending, up to 30 s, and one host that stayed
// 30 s starts it afresh. Each end is told in a line with its status or
// signal, rate-limited: never one line per display frame.
TEST_F(Q7HostStart, AHostThatKeepsEndingIsHeldBackLongerEachTimeWithItsExitInALine) {
    struct Case {
        const char* mode;
        std::string end;
    } const cases[] = {
        {"exit-7", "exited with status 7"},
        {"crash", "killed by signal 11 (SIGSEGV)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        useHost(c.mode);
        {
            std::lock_guard<std::mutex> lk(q7gui::g_mu);
            q7gui::g_host_ends = 0;
            q7gui::g_fail_tick = 0;
            q7gui::forgetLimitedLinesLocked();
        }
        const int64_t t0 = gp::steadyMs();
        newLines();
        int spawned = 0;
        const uint32_t holds[] = {2000, 4000, 8000, 16000, 30000, 30000};
        for (const uint32_t hold : holds) {
            SCOPED_TRACE(hold);
            ASSERT_TRUE(q7GuiHostStart(kOwner)) << ::testing::PrintToString(lines());
            ++spawned;
            ASSERT_TRUE(waitForHostEnd());
            {
                std::lock_guard<std::mutex> lk(q7gui::g_mu);
                EXPECT_EQ(q7gui::g_hold_back_ms, hold);
            }
            // Display frames before the hold-back has passed start nothing.
            const uint32_t endedAt = tick_;
            for (const uint32_t after : {0u, hold / 2, hold - 1}) {
                tick_ = endedAt + after;
                EXPECT_FALSE(q7GuiHostStart(kOwner));
                EXPECT_EQ(hostPid(), 0);
            }
            tick_ = endedAt + hold;
        }
        const auto l = newLines();
        const auto ended = [&](const std::string& line) { return line.find(" while shown, next start in ") != std::string::npos; };
        ASSERT_FALSE(l.empty());
        EXPECT_NE(std::find(l.begin(), l.end(), "[Q7GUI] helper " + c.end + " while shown, next start in 2000 ms"),
                  l.end());
        const auto endLines = static_cast<int64_t>(std::count_if(l.begin(), l.end(), ended));
        EXPECT_GE(endLines, 1);
        EXPECT_LE(endLines, 1 + (gp::steadyMs() - t0) / gp::log::RepeatGate::kIntervalMs + 1);
        const std::string endPrefix = "[Q7GUI] helper " + c.end + " while shown, next start in ";
        for (const std::string& line : l) {
            if (!ended(line)) continue;
            EXPECT_EQ(line.rfind(endPrefix, 0), 0u) << line;
        }
        const auto started = std::count_if(l.begin(), l.end(), [](const std::string& line) {
            return line.find("framebuffer mapped") != std::string::npos;
        });
        EXPECT_EQ(started, spawned) << "one host per hold-back";

        // A host shown for 30 s before it ends starts the row afresh.
        ASSERT_TRUE(q7GuiHostStart(kOwner));
        tick_ += 30000;
        ASSERT_TRUE(waitForHostEnd());
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        EXPECT_EQ(q7gui::g_hold_back_ms, 2000u);
        tick_ += 2000;
    }
}

// A stand-in host that floods switch requests, a thousand a second, while
// the Q7 worker polls a simulated meter: the meter's output is switched a
// few times a second at most, and the switch lines of the worker and the
// bridge are rate-limited.
TEST_F(Q7HostStart, AFloodOfSwitchRequestsSwitchesTheMeterAFewTimesASecondAtMost) {
    SimulatedMeter sim;
    auto& meter = sim.meter;
    auto& worker = sim.worker;
    auto& flag = sim.flag;
    auto switches = [&] {
        const auto req = meter->requests();
        return std::count_if(req.begin(), req.end(), [](const auto& r) { return r.command == 0xB1 && r.p1 == 4; });
    };

    useHost("flood");
    ASSERT_TRUE(q7GuiHostStart(kOwner));
    const int64_t t0 = gp::steadyMs();
    worker.start(flag);
    // Two seconds of the flood reaching the worker.
    ASSERT_TRUE(gp::test::waitUntil([&] { return switches() >= 1; }));
    ASSERT_TRUE(gp::test::waitUntil([&] { return gp::steadyMs() - t0 >= 2000; }, 10s));
    worker.stop();
    const int64_t elapsed = gp::steadyMs() - t0;
    EXPECT_LE(switches(), 1 + elapsed / 250);
    const int64_t limit = 1 + elapsed / gp::log::RepeatGate::kIntervalMs + 1;
    const auto console = capture_.lines(gp::log::Stream::Console);
    const auto count = [](const std::vector<std::string>& l, const std::string& prefix) {
        return static_cast<int64_t>(
            std::count_if(l.begin(), l.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    };
    EXPECT_GE(count(console, "[Q7] switch 04 00 -> ok"), 1);
    EXPECT_LE(count(console, "[Q7] switch 04 00 -> ok"), limit);
    EXPECT_LE(count(console, "[Q7] switch 04 00 -> dropped"), limit);
    EXPECT_LE(count(lines(), "[Q7GUI] HUD switch request"), limit);
    EXPECT_LE(count(lines(), "[Q7GUI] switch queue full"), limit);
}

// A host that writes thousands of lines on its standard error: it never
// waits on the pipe, and a few of its lines are relayed as status lines,
// the rest counted.
TEST_F(Q7HostStart, AChattyHostNeverWaitsAndOnlyAFewOfItsLinesAreRelayed) {
    useHost("chatty");
    ASSERT_TRUE(q7GuiHostStart(kOwner));
    const int64_t t0 = gp::steadyMs();
    uint8_t a = 0, b = 0;
    ASSERT_TRUE(gp::test::waitUntil([&] { return q7GuiHostPopSwitch(a, b); }));
    EXPECT_EQ(a, 7);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    for (int i = 0; i < 50; ++i) q7GuiHostFrame(px, w, h);
    q7GuiHostStop();
    const auto status = capture_.lines(gp::log::Stream::Status);
    const int64_t relayed = std::count_if(status.begin(), status.end(), [](const std::string& l) {
        return l.rfind("[Q7GUI] host: line ", 0) == 0;
    });
    EXPECT_GE(relayed, 1);
    EXPECT_LE(relayed, 10 * (1 + (gp::steadyMs() - t0) / gp::log::RepeatGate::kIntervalMs + 1));
    EXPECT_EQ(status.front(), "[Q7GUI] host: line 0 of the chatty host");
}

TEST_F(Q7HostStart, StopWithoutAHostDoesNothing) {
    {
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        q7gui::hostStartConfig().exitWaitMs = 3'600'000;  // nothing to wait for
    }
    q7GuiHostStop();
    q7GuiHostStop();
    EXPECT_TRUE(lines().empty());
}

TEST_F(Q7HostStart, OnlyTheSpawnedHostIsAcceptedAsThePeer) {
    useHost("never");
    {
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        q7gui::hostStartConfig().connectTries = 100;
        q7gui::hostStartConfig().connectTryMs = kShortConnectTryMs;  // 1 s for the intruder to come
    }
    std::atomic<bool> done{false};
    gp::local::MessageSocket intruder;
    std::thread t([&] {
        const std::string folder = gp::local::socketFolder();
        while (!done && !intruder.valid()) {
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.path().filename().string().rfind("gaugepost-q7gui-", 0) == 0)
                    intruder = gp::local::MessageSocket::connectTo(e.path().string());
            std::this_thread::sleep_for(5ms);
        }
    });
    EXPECT_FALSE(q7GuiHostStart(kOwner));
    done = true;
    t.join();
    ASSERT_TRUE(intruder.valid());
    const auto l = newLines();
    const std::string refused = "[Q7GUI] refused pipe client pid=" + std::to_string(::getpid()) +
                                " uid=" + std::to_string(::getuid()) + ": not the started host";
    EXPECT_EQ(l, (std::vector<std::string>{"[Q7GUI] start Q7GUI host", refused, "[Q7GUI] helper did not connect pipe"}));
    EXPECT_TRUE(intruder.waitReadable(30000));
    EXPECT_TRUE(intruder.peerClosed());
}

// Every failed start holds the next one back, 2000 ms after the first and
// twice as long after each further one in a row, up to 30 s: a display
// frame in between starts nothing, and each real try writes its cause's
// line, naming how a host that died before its ready message ended.
TEST_F(Q7HostStart, EveryFailedStartIsHeldBackLongerEachTimeWithItsCause) {
    const std::string host = folder_.file("q7-gui-host32");
    const std::string lib = folder_.file("q7-gui/libQ7GUI.so");
    const std::string missingHost = "[Q7GUI] missing " + hostPlaces(folder_.path());
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> lines;  // of one real try, after its start line
        std::string problem = "Q7 panel host did not start";
    } const cases[] = {
        {"missing host", [&] { std::filesystem::remove(host); }, {missingHost}, "Q7 panel host q7-gui-host32 not found"},
        {"non-executable host",
         [&] {
             std::filesystem::remove(host);
             std::filesystem::copy_file(GP_FAKE_Q7_HOST, host);
             std::filesystem::permissions(host, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
         },
         {missingHost + " (" + host + " is not executable)"}, "Q7 panel host q7-gui-host32 not found"},
        {"missing library", [&] { std::filesystem::remove(lib); },
         {"[Q7GUI] libQ7GUI.so not found (expected " + panelPlaces(folder_.path()) + ")"},
         "Q7 panel library libQ7GUI.so not found"},
        {"exits before connecting", [&] { useHost("exit"); },
         {"[Q7GUI] helper exited before pipe connect (exited with status 3)", "[Q7GUI] helper did not connect pipe"}},
        {"killed before connecting", [&] { useHost("term-early"); },
         {"[Q7GUI] helper exited before pipe connect (killed by signal 15 (SIGTERM))",
          "[Q7GUI] helper did not connect pipe"}},
        {"exits before ready", [&] { useHost("exit-connected"); },
         {"[Q7GUI] helper did not report HWND (exited with status 5)"}},
        {"killed before ready", [&] { useHost("kill-connected"); },
         {"[Q7GUI] helper did not report HWND (killed by signal 9 (SIGKILL))"}},
        {"no ready message",
         [&] {
             useHost("silent");
             setWaits(kPatientConnectTries, q7gui::HostStartConfig{}.connectTryMs, kShortReadyDeadlineMs);
         },
         {noReadyLine(kShortReadyDeadlineMs)}},
        {"bad framebuffer", [&] { useHost("bad-magic"); }, {"[Q7GUI] framebuffer map failed (no magic)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        {
            std::lock_guard<std::mutex> lk(q7gui::g_mu);
            q7gui::g_host_ends = 0;
            q7gui::g_fail_tick = 0;
            q7gui::g_quiet_starts = 0;
            q7gui::forgetLimitedLinesLocked();
        }
        newLines();
        for (const uint32_t hold : {2000u, 4000u, 8000u, 16000u, 30000u, 30000u}) {
            SCOPED_TRACE(hold);
            EXPECT_FALSE(q7GuiHostStart(kOwner));
            const auto tried = newLines();
            ASSERT_FALSE(tried.empty());
            EXPECT_EQ(tried.front().rfind("[Q7GUI] start Q7GUI host", 0), 0u) << tried.front();
            EXPECT_EQ(std::vector<std::string>(tried.begin() + 1, tried.end()), c.lines);
            EXPECT_EQ(q7GuiHostProblem(), c.problem);
            EXPECT_EQ(hostPid(), 0);
            EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left, none unreaped
            {
                std::lock_guard<std::mutex> lk(q7gui::g_mu);
                EXPECT_EQ(q7gui::g_hold_back_ms, hold);
            }
            const uint32_t failedAt = tick_;
            for (const uint32_t after : {0u, hold / 2, hold - 1}) {
                tick_ = failedAt + after;
                EXPECT_FALSE(q7GuiHostStart(kOwner));
            }
            // Held back: the first quiet start's line only, no try.
            EXPECT_EQ(newLines(), (std::vector<std::string>{"[Q7GUI] start Q7GUI host"}));
            tick_ = failedAt + hold;
        }
        mode_.reset();
        programWaits();
        if (!std::filesystem::exists(lib)) gp::test::writeText(lib, "");
        std::filesystem::remove(host);
        std::filesystem::create_symlink(GP_FAKE_Q7_HOST, host);
    }
}

// Each cause of a host's end has a line of its own: an end of another
// cause right after is written, never counted onto another cause's line;
// only repeats of one cause within a few seconds are held back.
TEST_F(Q7HostStart, EachEndCauseHasALineOfItsOwn) {
    useHost("ready");
    const int64_t t0 = gp::steadyMs();
    newLines();
    for (const int sig : {SIGKILL, SIGTERM, SIGKILL, SIGINT}) {
        SCOPED_TRACE(sig);
        ASSERT_TRUE(q7GuiHostStart(kOwner)) << ::testing::PrintToString(lines());
        ::kill(hostPid(), sig);
        ASSERT_TRUE(waitForHostEnd());
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        tick_ += q7gui::g_hold_back_ms;
    }
    std::vector<std::string> ends;
    for (const std::string& l : newLines())
        if (l.find(" while shown, next start in ") != std::string::npos) ends.push_back(l);
    const std::vector<std::string> want{
        "[Q7GUI] helper killed by signal 9 (SIGKILL) while shown, next start in 2000 ms",
        "[Q7GUI] helper killed by signal 15 (SIGTERM) while shown, next start in 4000 ms",
        "[Q7GUI] helper killed by signal 2 (SIGINT) while shown, next start in 16000 ms",
    };
    if (gp::steadyMs() - t0 < gp::log::RepeatGate::kIntervalMs) {
        EXPECT_EQ(ends, want);  // the second SIGKILL end came within the interval
    } else {
        ASSERT_GE(ends.size(), 3u);
        EXPECT_EQ(ends.front(), want.front());
        EXPECT_EQ(ends.back(), want.back());
    }
}

// Messages from a stand-in host through the real bridge to the Q7 worker
// polling a simulated meter: a message cut short by its end is dropped
// whole, of every type, so only a whole switch message switches the meter.
// Each case ends with a whole event message; once its line is written, every
// message before it has been taken.
TEST_F(Q7HostStart, OnlyAWholeSwitchMessageReachesTheMeter) {
    SimulatedMeter sim;
    auto& meter = sim.meter;
    auto& worker = sim.worker;
    auto& flag = sim.flag;
    worker.start(flag);
    auto switches = [&] {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const auto& r : meter->requests())
            if (r.command == 0xB1) out.emplace_back(r.p1, r.p2);
        return out;
    };
    // Connected: the worker's own switch (FF 01) at the start has been sent.
    ASSERT_TRUE(gp::test::waitUntil([&] { return !switches().empty(); }));
    const std::string done = "45010077";  // event 0x77
    struct Case {
        const char* name;
        std::string messages;
        std::vector<std::pair<uint8_t, uint8_t>> reach;
    } const cases[] = {
        {"type byte alone, then a message that would complete it", "53 02000009", {}},
        {"switch header without payload", "530200", {}},
        {"switch with one of its two bytes", "53020004", {}},
        {"whole switch, then a cut-short one", "5302000400530200", {}},
        {"switch header cut", "5302", {}},
        {"event cut short", "4501", {}},
        {"event header without payload", "450100", {}},
        {"unknown type cut short", "99050001", {}},
        {"ready message cut short", "52040302", {}},
        {"whole switch", "5302000400", {{4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lk(q7gui::g_mu);
            q7gui::forgetLimitedLinesLocked();
        }
        const size_t before = switches().size();
        gp::test::ScopedEnv messages("GP_FAKE_HOST_MESSAGES", c.messages + " " + done);
        useHost("script");
        ASSERT_TRUE(q7GuiHostStart(kOwner));
        ASSERT_TRUE(gp::test::waitUntil([&] { return capture_.count("[Q7GUI] GUI event 119") > 0; }))
            << ::testing::PrintToString(lines());
        const auto all = switches();
        const std::vector<std::pair<uint8_t, uint8_t>> reached(all.begin() + static_cast<std::ptrdiff_t>(before),
                                                               all.end());
        EXPECT_EQ(reached, c.reach);
        if (c.reach.empty()) {
            EXPECT_GE(capture_.count("[Q7GUI] dropped a cut-short message of "), 1u);
        }
        q7GuiHostStop();
        capture_.clear();
    }
    worker.stop();
}

// ---- the real timings ----

TEST_F(Q7HostStart, AHostThatNeverConnectsIsGivenUpAfterEightyTriesOfAHundredMs) {
    useHost("never");
    setWaits(kProgramConnectTries, q7gui::HostStartConfig{}.connectTryMs, q7gui::HostStartConfig{}.readyDeadlineMs);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(q7GuiHostStart(kOwner));
    EXPECT_GE(msSince(t0), 8000);
    EXPECT_EQ(newLines().back(), "[Q7GUI] helper did not connect pipe");
}

TEST_F(Q7HostStart, ASilentHostEndsTheStartEightSecondsAfterConnecting) {
    useHost("silent");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(q7GuiHostStart(kOwner));
    EXPECT_GE(msSince(t0), 8000);
    EXPECT_EQ(newLines().back(), noReadyLine(8000));
}

TEST_F(Q7HostStart, AHostIgnoringTheCloseFrameIsKilledAfter400MsWithWhatItStarted) {
    useHost("ignore-close");
    const std::string childFile = folder_.file("child.pid");
    gp::test::ScopedEnv childEnv("GP_FAKE_HOST_CHILD", childFile);
    ASSERT_TRUE(q7GuiHostStart(kOwner));
    ASSERT_TRUE(gp::test::waitUntil([&] { return !gp::test::readText(childFile).empty(); }));
    const int grandchild = std::stoi(gp::test::readText(childFile));
    const int host = hostPid();
    ASSERT_TRUE(gp::proc::isRunning(grandchild));

    const auto t0 = std::chrono::steady_clock::now();
    q7GuiHostStop();
    EXPECT_GE(msSince(t0), 400);
    EXPECT_EQ(::waitpid(host, nullptr, WNOHANG), -1);
    // The grandchild is not ours to reap; it is gone once init collects it.
    EXPECT_TRUE(gp::test::waitUntil([&] { return !gp::proc::isRunning(grandchild); }));
}

// ---- finding the panel folder ----

TEST(Q7GuiDir, EnvironmentFirstThenInstalledThenBesideTheProgram) {
    gp::test::TempDir root, other;
    const std::string main = root.file("bin");
    const std::string beside = main + "/q7-gui";
    const std::string inLib = installed(main, GP_BIN_TO_PANEL);
    std::filesystem::create_directories(beside);
    std::filesystem::create_directories(inLib);
    struct Case {
        std::optional<std::string> env;
        bool libraryInEnv, libraryInstalled, libraryBeside;
        std::string want;
    } const cases[] = {
        {std::nullopt, false, false, true, beside},
        {std::nullopt, false, true, false, inLib},
        {std::nullopt, false, true, true, inLib},
        {std::string(), false, false, true, beside},  // empty counts as unset
        {other.path(), true, true, true, other.path()},
        {other.path(), false, false, true, beside},
        {other.path(), false, true, false, inLib},
        {other.path(), false, false, false, ""},
        {std::nullopt, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.value_or("(unset)") + (c.libraryInstalled ? " installed" : "") +
                     (c.libraryBeside ? " beside" : ""));
        std::filesystem::remove(other.file("libQ7GUI.so"));
        std::filesystem::remove(inLib + "/libQ7GUI.so");
        std::filesystem::remove(beside + "/libQ7GUI.so");
        if (c.libraryInEnv) gp::test::writeText(other.file("libQ7GUI.so"), "");
        if (c.libraryInstalled) gp::test::writeText(inLib + "/libQ7GUI.so", "");
        if (c.libraryBeside) gp::test::writeText(beside + "/libQ7GUI.so", "");
        gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_DIR", c.env);
        EXPECT_EQ(q7gui::findQ7GuiDir(main), c.want);
    }
    EXPECT_EQ(q7gui::exeDir(), std::filesystem::path(GP_FAKE_Q7_HOST).parent_path().string());
}

// A stand-in host that truncates and grows the framebuffer it handed over,
// while its frames are shown: both fail on the sealed object, the host
// carries on, and the frames published after them still arrive whole.
TEST_F(Q7HostStart, AHostThatResizesItsFramebufferCannotBreakTheView) {
    useHost("shrink");
    ASSERT_TRUE(q7GuiHostStart(kOwner));
    const int pid = hostPid();
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gp::test::waitUntil([&] { return q7GuiHostFrame(px, w, h) && w == 24; }));
    EXPECT_EQ(h, 8);
    EXPECT_EQ(px.size(), 24u * 8 * 4);
    EXPECT_TRUE(q7GuiHostReady());
    q7GuiHostStop();
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);  // reaped by the stop
}

// A socket folder that is not ours is refused with one line saying why,
// and the refusal holds starts back: the view's start on every display
// frame neither retries nor logs each time.
TEST_F(Q7HostStart, ASquattedSocketFolderIsRefusedWithItsReasonAndHeldBack) {
    const std::string folder = runtime_.path() + "/gaugepost";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"link", [&] { std::filesystem::create_directory_symlink(folder_.path(), folder); }, "is a symbolic link"},
        {"file", [&] { gp::test::writeText(folder, ""); }, "is not a folder"},
    };
    if (::geteuid() == 0)
        cases.push_back({"another user's",
                         [&] {
                             std::filesystem::create_directory(folder);
                             ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
                         },
                         "is owned by uid 4321"});
    useHost("ready");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        c.arrange();
        newLines();
        const std::string refusal = "[Q7GUI] channel socket failed: socket folder " + folder + " " + c.reason;
        EXPECT_FALSE(q7GuiHostStart(kOwner));
        const auto first = newLines();
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].rfind("[Q7GUI] start Q7GUI host", 0), 0u);  // with the count of the held-back ones
        EXPECT_EQ(first[1], refusal);
        EXPECT_EQ(hostPid(), 0);
        // Ten seconds of display frames at 60 per second: a real try every
        // 2 s, the refusal written once and then once with its count.
        for (int frameNo = 0; frameNo < 600; ++frameNo) {
            tick_ += 16;
            q7GuiHostStart(kOwner);
        }
        const auto lines = newLines();
        EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("channel socket failed") != std::string::npos; }),
                  3);
        EXPECT_LE(lines.size(), 15u);
        std::filesystem::remove_all(folder);
        std::lock_guard<std::mutex> lk(q7gui::g_mu);
        q7gui::g_fail_tick = 0;
    }
    // Once the folder is ours again the host starts.
    EXPECT_TRUE(q7GuiHostStart(kOwner));
}

// The real panel host with the real panel library, started by the bridge as
// the program starts it: frames out, records and mouse input in (input made
// long before it arrives dropped), the panel's switch reaching a simulated
// Q7 meter, stop, and the host ending with its parent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <string>
#include <thread>
#include <utility>

#include "common/log.h"
#include "panel/panel_layout.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "panel_host/host_args.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_pipe_frames.h"
#include "q7/q7_records.h"
#include "q7/q7_usb_thread.h"
#include "sim/q7_meter_sim.h"
#include "tests/q7/real_host_fixture.h"
#include "tests/testkit/testkit.h"

using namespace std::chrono_literals;
namespace q7gui = gp::q7gui;
using gp::test::hostPid;
using gp::test::whileHostWorks;

namespace {

// A standard-layout page (meter mode 0) with output state 4: the switch
// button then sends (4, 0).
gp::q7::Record outputPage() {
    gp::q7::Record r{};
    r[3] = 0;
    r[6] = 0;
    r[7] = 4;
    return r;
}

struct Frame {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
};

::testing::AssertionResult nextFrame(Frame& f) {
    return whileHostWorks([&] { return q7GuiHostFrame(f.px, f.w, f.h); });
}

pui::Point centreOf(const pui::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
pui::Point switchButtonCentre() { return centreOf(gp::panel::layoutForDpi(96)->switchButton); }

// The output page reading `volts`.
gp::q7::Record readingPage(float volts) {
    gp::q7::Record r = outputPage();
    std::memcpy(&r[9], &volts, sizeof volts);
    const auto mv = static_cast<uint16_t>(volts * 1000);
    r[15] = static_cast<uint8_t>(mv & 0xFF);
    r[16] = static_cast<uint8_t>(mv >> 8);
    return r;
}

int brightPixels(const Frame& f) {
    int n = 0;
    for (size_t i = 0; i + 3 < f.px.size(); i += 4) n += f.px[i] + f.px[i + 1] + f.px[i + 2] > 60 ? 1 : 0;
    return n;
}

void click(pui::Point p) {
    q7GuiHostMouse(p.x, p.y, 0);
    q7GuiHostMouse(p.x, p.y, 1);
    q7GuiHostMouse(p.x, p.y, 2);
}

struct MadeAgo {
    int kind;
    int64_t agoMs;
};

// Mouse frames as the host finds them after a stall: each made `agoMs`
// before it is sent, all in one message (taken in one pass).
void sendMadeAgo(pui::Point p, std::initializer_list<MadeAgo> frames) {
    q7gui::BridgeLock lk;
    const int64_t now = gp::q7::pipeClockNs();
    for (const MadeAgo& m : frames) {
        const auto payload = gp::q7::encodeMouseEvent({p.x, p.y, m.kind, now - m.agoMs * 1'000'000});
        gp::q7::OutgoingFrame frame;
        const size_t size = gp::q7::encodeFrame(static_cast<uint8_t>(gp::q7::PipeFrameType::Mouse), payload.data(),
                                                static_cast<uint16_t>(payload.size()), frame);
        q7gui::g_tx.insert(q7gui::g_tx.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size));
    }
    q7gui::flushFramesLocked();
}

}  // namespace

class Q7RealHost : public gp::test::RealHostTest {
protected:
    // The switch pairs that come back until the host's line for `dropped`
    // stale mouse frames (it writes it once it has sent what the pass made).
    int pairsUntilStaleLine(int dropped) {
        const std::string line =
            "[Q7GUI] host: q7-gui-host32: dropped " + std::to_string(dropped) + " stale mouse frames, the newest made ";
        uint8_t a = 0, b = 0;
        int pairs = 0;
        EXPECT_TRUE(whileHostWorks([&] {
            pairs += q7GuiHostPopSwitch(a, b) ? 1 : 0;
            return capture_.count(line) == 1;
        })) << ::testing::PrintToString(capture_.texts());
        while (q7GuiHostPopSwitch(a, b)) ++pairs;
        return pairs;
    }
};

TEST_F(Q7RealHost, MirrorsThePanelTakesRecordsAndClicksAndStops) {
    ASSERT_TRUE(q7GuiHostStart(1)) << ::testing::PrintToString(capture_.lines(gp::log::Stream::File));
    const int pid = hostPid();

    // The panel dialog at 96 dpi, mirrored whole.
    Frame f;
    ASSERT_TRUE(nextFrame(f));
    const pui::Rect dialog = gp::panel::layoutForDpi(96)->dialog;
    EXPECT_EQ(f.w, dialog.right - dialog.left);
    EXPECT_EQ(f.h, dialog.bottom - dialog.top);
    ASSERT_EQ(f.px.size(), static_cast<size_t>(f.w) * f.h * 4);

    // Records in. A click on the switch button made longer ago than the
    // host applies input: dropped with the host's line, and no pair comes
    // back (the host writes its line once it has sent what the pass made).
    const gp::q7::Record rec = outputPage();
    const gp::q7::Record aux{};
    q7GuiHostFeedElectrical(rec.data());
    q7GuiHostFeedTemperature(aux.data());
    uint8_t a = 0, b = 0;
    const int64_t stale = gp::q7::kStaleInputMs + 2000;
    sendMadeAgo(switchButtonCentre(), {{0, stale}, {1, stale}, {2, stale}});
    EXPECT_EQ(pairsUntilStaleLine(3), 0);

    // A click made now: the pair the panel makes from the record comes back.
    click(switchButtonCentre());
    ASSERT_TRUE(whileHostWorks([&] { return q7GuiHostPopSwitch(a, b); }));
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 0);

    // With an hour's grace, a stop that returns found the host gone by
    // itself: it left on the close frame.
    const auto graceFor = [](int ms) {
        std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
        return std::exchange(gp::q7gui::hostStartConfig().exitWaitMs, ms);
    };
    const int grace = graceFor(3'600'000);
    q7GuiHostStop();
    graceFor(grace);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

// A click is a press and its release, both applied: a press whose release
// came stale is cancelled, and a release whose press the host did not apply
// (or never got) is dropped; none of them switches. A whole click does.
TEST_F(Q7RealHost, OnlyAPressAndItsReleaseBothFreshSwitch) {
    ASSERT_TRUE(q7GuiHostStart(1)) << ::testing::PrintToString(capture_.lines(gp::log::Stream::File));
    Frame f;
    ASSERT_TRUE(nextFrame(f));
    const gp::q7::Record rec = outputPage();
    const gp::q7::Record aux{};
    q7GuiHostFeedElectrical(rec.data());
    q7GuiHostFeedTemperature(aux.data());
    const int64_t stale = gp::q7::kStaleInputMs + 2000;
    sendMadeAgo(switchButtonCentre(), {{1, 0}, {2, stale}, {2, 0}, {1, stale}, {2, 0}});
    EXPECT_EQ(pairsUntilStaleLine(2), 0);
    uint8_t a = 0, b = 0;

    sendMadeAgo(switchButtonCentre(), {{1, 0}, {2, 0}});
    ASSERT_TRUE(whileHostWorks([&] { return q7GuiHostPopSwitch(a, b); }));
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 0);
}

// The panel's own close box closes the panel dialog (event 0): the host
// shows it again, so its frames keep following the records; the view is
// never left on a closed panel's last picture.
TEST_F(Q7RealHost, AfterThePanelsOwnCloseBoxThePanelIsShownAgainAndStaysLive) {
    ASSERT_TRUE(q7GuiHostStart(1)) << ::testing::PrintToString(capture_.lines(gp::log::Stream::File));
    const int pid = hostPid();
    const gp::q7::Record aux{};
    auto feedUntilFrame = [&](float volts, Frame& f) {
        const gp::q7::Record rec = readingPage(volts);
        return whileHostWorks([&] {
            q7GuiHostFeedElectrical(rec.data());
            q7GuiHostFeedTemperature(aux.data());
            return q7GuiHostFrame(f.px, f.w, f.h) && brightPixels(f) > 20000;
        });
    };
    Frame before;
    ASSERT_TRUE(feedUntilFrame(1.234f, before));

    click(centreOf(gp::panel::layoutForDpi(96)->close));
    auto closedSeen = [&] {
        uint8_t a, b;
        q7GuiHostPopSwitch(a, b);  // reads the host's frames, the events among them
        const auto l = capture_.lines(gp::log::Stream::File);
        return std::find(l.begin(), l.end(), "[Q7GUI] GUI event 0") != l.end();
    };
    ASSERT_TRUE(whileHostWorks(closedSeen)) << ::testing::PrintToString(capture_.lines(gp::log::Stream::File));

    // New readings after the close still reach the mirror.
    Frame after;
    ASSERT_TRUE(whileHostWorks([&] { return feedUntilFrame(5.678f, after) && after.px != before.px; }));
    EXPECT_EQ(after.w, before.w);
    EXPECT_TRUE(q7GuiHostReady());
    EXPECT_EQ(hostPid(), pid) << "the same host";
    // And a second close is taken the same way.
    click(centreOf(gp::panel::layoutForDpi(96)->close));
    Frame again;
    ASSERT_TRUE(whileHostWorks([&] { return feedUntilFrame(1.5f, again) && again.px != after.px; }));
    EXPECT_TRUE(q7GuiHostReady());
}

// The panel refuses a settings file that is a FIFO with a line on the
// host's standard error: the bridge relays it, once, as a status line (our
// standard error and the error log).
TEST_F(Q7RealHost, TheHostsIgnoringLineReachesTheErrorLog) {
    const std::string fifo = profile_.file("Q7GUI.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    gp::test::ScopedEnv ini("GAUGEPOST_Q7GUI_INI", fifo);
    const std::string line = "[Q7GUI] host: Ignoring " + fifo + ": not a regular file";
    ASSERT_TRUE(q7GuiHostStart(1));
    Frame f;
    ASSERT_TRUE(whileHostWorks([&] {
        q7GuiHostFrame(f.px, f.w, f.h);
        return capture_.count(line) > 0;
    })) << ::testing::PrintToString(capture_.lines(gp::log::Stream::Status));
    const auto status = capture_.lines(gp::log::Stream::Status);
    EXPECT_EQ(std::count(status.begin(), status.end(), line), 1);
    q7GuiHostStop();
    EXPECT_EQ(capture_.count(line), 1u);
}

TEST_F(Q7RealHost, ThePanelsSwitchReachesASimulatedMeterAsItsHidCommand) {
    gp::sim::FakeHidTransport transport;
    gp::hid::ScopedTransport scoped{transport};
    auto meter = std::make_shared<gp::sim::Q7MeterSim>();
    meter->setName("Q7 Pro");
    meter->setElectrical(outputPage());
    transport.add(meter);
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> flag{false};
    Q7UsbThread worker{state, queue};

    ASSERT_TRUE(q7GuiHostStart(1));
    worker.start(flag);
    ASSERT_TRUE(whileHostWorks([&] { return state.sampleCount.load() >= 5; }));
    Frame f;
    ASSERT_TRUE(nextFrame(f));
    const size_t before = meter->requests().size();
    click(switchButtonCentre());
    // The worker pops the pair and sends it as command 0xB1 (p1 = a, p2 = b).
    const ::testing::AssertionResult sent = whileHostWorks([&] {
        const auto req = meter->requests();
        for (size_t i = before; i < req.size(); ++i)
            if (req[i].command == 0xB1 && req[i].p1 == 4 && req[i].p2 == 0) return true;
        return false;
    });
    EXPECT_TRUE(sent);
    worker.stop();
}

TEST_F(Q7RealHost, TheHostEndsWhenTheProgramThatStartedItIsKilled) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    gp::proc::SpawnOptions options;
    options.outputFd = out[1];
    const gp::proc::Spawned parent = gp::proc::spawn({GP_Q7_HOST_PARENT}, options);
    ::close(out[1]);
    ASSERT_TRUE(parent);
    std::string text;
    char buf[64];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
        if (text.find('\n') != std::string::npos) break;
    }
    ::close(out[0]);
    ASSERT_FALSE(text.empty()) << "the helper did not start the host";
    const int host = std::stoi(text);
    ASSERT_TRUE(gp::proc::isRunning(host));

    ::kill(parent.pid, SIGKILL);
    gp::proc::waitExit(parent.pid, 5000);
    EXPECT_TRUE(gp::test::waitForEnd({host}));
}

TEST(Q7HostArgs, OnlyTheCommandLineTheBridgeWrites) {
    using V = std::vector<std::string>;
    const V good{"host", "--pipe", "gaugepost-q7gui-41-7", "--dir", "/opt/q7-gui", "--owner", "-12"};
    const auto a = gp::q7host::parseHostArgs(good);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pipe, "gaugepost-q7gui-41-7");
    EXPECT_EQ(a->dir, "/opt/q7-gui");
    EXPECT_EQ(a->owner, -12);
    EXPECT_EQ(a->parentPid, 41);
    EXPECT_TRUE(gp::q7host::parseHostArgs({"host", "--owner", "5", "--dir", "/d", "--pipe", "gaugepost-q7gui-1-0"}));
    const V bad[] = {
        {"host"},
        {"host", "--pipe", "gaugepost-q7gui-41-7", "--dir", "/d"},
        {"host", "--pipe", "gaugepost-q7gui-41-7", "--dir", "relative", "--owner", "1"},
        {"host", "--pipe", "gaugepost-q7gui-41-7", "--dir", "", "--owner", "1"},
        {"host", "--pipe", "other-41-7", "--dir", "/d", "--owner", "1"},
        {"host", "--pipe", "gaugepost-q7gui-0-7", "--dir", "/d", "--owner", "1"},
        {"host", "--pipe", "gaugepost-q7gui-x-7", "--dir", "/d", "--owner", "1"},
        {"host", "--pipe", "gaugepost-q7gui-41", "--dir", "/d", "--owner", "1"},
        {"host", "--pipe", "gaugepost-q7gui-41-7", "--dir", "/d", "--owner", "1x"},
        {"host", "--pipe", "gaugepost-q7gui-41-7", "--dir", "/d", "--owner", "1", "--owner", "2"},
        {"host", "--pipe", "gaugepost-q7gui-41-7", "--dir", "/d", "--owner", "1", "--extra", "x"},
        {"host", "--pipe", "gaugepost-q7gui-41-7", "--dir", "/d", "--owner"},
    };
    for (const V& v : bad) EXPECT_FALSE(gp::q7host::parseHostArgs(v)) << ::testing::PrintToString(v);
}

// q7-gui-host32: loads the panel library for the main program. It connects
// the main program's channel, shows the panel, publishes the panel's pixels
// in the shared framebuffer, hands records and mouse input to the panel and
// sends the panel's switch requests and events back. It ends with the main
// program (parent-death signal), on a close frame or when the channel breaks.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "panel/ui/host_view.h"
#include "panel/ui/window.h"
#include "platform/local_socket.h"
#include "platform/shared_memory.h"
#include "panel_host/frame_mirror.h"
#include "panel_host/host_args.h"
#include "panel_host/host_mouse.h"
#include "panel_host/panel_library.h"
#include "q7/q7_panel_framebuffer.h"
#include "q7/q7_pipe_frames.h"
#include "q7/q7_records.h"

namespace {

using Clock = std::chrono::steady_clock;
using gp::q7::PipeFrameType;

constexpr auto kConnectWithin = std::chrono::seconds(8);
constexpr auto kConnectRetry = std::chrono::milliseconds(20);
constexpr auto kCapturePeriod = std::chrono::milliseconds(16);
// The main program shows the panel while the meter is there, and the meter
// sends a record every few tens of milliseconds. Without a record or mouse
// input for this long nothing shows the panel: the host stops running it
// (its timers, and with them its worker, rest) until the next one comes.
constexpr auto kIdleAfter = std::chrono::seconds(3);
// After the close: the panel's hide runs before we leave.
constexpr auto kCloseDrain = std::chrono::milliseconds(100);
constexpr int kCloseDrainStepMs = 2;

void fail(const std::string& why) { std::fprintf(stderr, "q7-gui-host32: %s\n", why.c_str()); }

// ---- channel to the main program ----

std::mutex g_send_mu;
gp::local::MessageSocket g_channel;

void sendFrame(PipeFrameType type, const uint8_t* payload, uint16_t length) {
    gp::q7::OutgoingFrame buf;
    const size_t size = gp::q7::encodeFrame(static_cast<uint8_t>(type), payload, length, buf);
    std::lock_guard<std::mutex> lk(g_send_mu);
    int err = 0;
    g_channel.sendNow(buf.data(), size, err);
}

// The time of the click the panel is handling: each release's stamp goes
// through the panel's own message queue just ahead of the release, so the
// switch request a click makes carries the time of that click, also when
// the panel's nested loop delivers it.
class ClickTimes : public pui::Dialog {
public:
    void ahead(int64_t madeNs) {
        pending_.push_back(madeNs);
        pui::postMessage(hwnd(), pui::Message{kStamp});
    }
    // 0 before the first click: a request without one is stale at once.
    int64_t current() const { return current_; }

protected:
    intptr_t onMessage(const pui::Message& m) override {
        if (m.id == kStamp && !pending_.empty()) {
            current_ = pending_.front();
            pending_.pop_front();
        }
        return 0;
    }

private:
    static constexpr pui::Msg kStamp = pui::Msg::User;
    std::deque<int64_t> pending_;
    int64_t current_ = 0;
};

// Created once the panel is shown.
ClickTimes* g_click_times = nullptr;

int onSwitch(int a, int b) {
    const auto request =
        gp::q7::encodeSwitchRequest(static_cast<uint8_t>(a), static_cast<uint8_t>(b), g_click_times ? g_click_times->current() : 0);
    sendFrame(PipeFrameType::Switch, request.data(), static_cast<uint16_t>(request.size()));
    return 0;
}

// Set when the panel closed itself (its own close box: event 0); the main
// loop shows it again, so the mirror never stops on a closed panel.
std::atomic<bool> g_panel_closed{false};

int onPanelEvent(int code) {
    if (code == 0) g_panel_closed = true;
    const uint8_t byte = static_cast<uint8_t>(code);
    sendFrame(PipeFrameType::Event, &byte, 1);
    return 0;
}

// The ready message carries the framebuffer's descriptor.
bool sendReady(uint32_t panelWindow, int framebuffer) {
    const uint8_t msg[gp::q7::kReadyMessageSize] = {
        static_cast<uint8_t>(PipeFrameType::Ready), static_cast<uint8_t>(panelWindow),
        static_cast<uint8_t>(panelWindow >> 8), static_cast<uint8_t>(panelWindow >> 16),
        static_cast<uint8_t>(panelWindow >> 24)};
    std::lock_guard<std::mutex> lk(g_send_mu);
    int err = 0;
    return g_channel.sendNowWithFd(msg, sizeof msg, framebuffer, err) == static_cast<ssize_t>(sizeof msg);
}

gp::local::MessageSocket connectChannel(const std::string& name) {
    const std::string path = gp::local::socketPath(name);
    const auto until = Clock::now() + kConnectWithin;
    while (!path.empty() && Clock::now() < until) {
        gp::local::MessageSocket s = gp::local::MessageSocket::connectTo(path);
        if (s.valid()) return s;
        std::this_thread::sleep_for(kConnectRetry);
    }
    return {};
}

// ---- frames from the main program ----

struct Session {
    const gp::q7host::PanelLibrary& lib;
    pui::Hwnd panel;
    bool closeRequested = false;
    // The last record or mouse input: the main program still shows us.
    Clock::time_point lastWanted = Clock::now();

    void take(uint8_t type, const uint8_t* payload, uint16_t length) {
        switch (static_cast<PipeFrameType>(type)) {
            case PipeFrameType::Electrical:
                if (length >= gp::q7::kRecordSize) lib.q7TransferElectrical(payload);
                lastWanted = Clock::now();
                break;
            case PipeFrameType::Aux:
                if (length >= gp::q7::kRecordSize) lib.q7TransferTemperature(payload);
                lastWanted = Clock::now();
                break;
            case PipeFrameType::Mouse:
                if (length >= gp::q7::kMouseEventSize) mouse(gp::q7::decodeMouseEvent(payload));
                break;
            case PipeFrameType::Close: closeRequested = true; break;
            default: break;
        }
    }

    // Mouse input made more than kStaleInputMs ago waited behind a stall of
    // ours or of the main program (stopped, starved, or held in the panel
    // library): applied now, a click would switch the meter's output long
    // after it was made. It is dropped, and so is input stamped ahead of
    // the shared clock, which no main program makes; a release that makes
    // no click cancels its press (hostMouseStep). Each click lost so is
    // reported.
    void mouse(const gp::q7::MouseEvent& e) {
        const int64_t readNs = gp::q7::pipeClockNs();
        const int64_t ageMs = (readNs - e.madeNs) / 1'000'000;
        const gp::q7host::HostMouseStep step = gp::q7host::hostMouseStep(press, e.kind, e.madeNs, readNs);
        if (step.stale) {
            ++stale.dropped;
            stale.newestAgeMs = stale.dropped == 1 ? ageMs : std::min(stale.newestAgeMs, ageMs);
        } else if (e.kind >= 0 && e.kind <= 2) {
            lastWanted = Clock::now();
        }
        if (step.clickNotTaken) sendFrame(PipeFrameType::NotTaken, nullptr, 0);
        if (!step.apply) return;
        if (*step.apply == pui::MouseAction::Up) g_click_times->ahead(e.madeNs);
        pui::hostMouse(panel, {e.x, e.y}, *step.apply);
    }

    gp::q7host::HostPress press;

    // Mouse frames dropped since the last report, and the age of the newest.
    struct StaleInput {
        int dropped = 0;
        int64_t newestAgeMs = 0;
    } stale;

    // One line for the mouse frames dropped since the last one.
    void reportStaleInput() {
        if (stale.dropped == 0) return;
        std::fprintf(stderr, "q7-gui-host32: dropped %d stale mouse frames, the newest made %lld ms ago\n",
                     stale.dropped, static_cast<long long>(stale.newestAgeMs));
        stale = {};
    }
};

// Takes each message that waits on the channel, whole or not at all;
// false once the channel has broken.
bool receiveWaiting(std::vector<uint8_t>& message, const gp::q7::FrameVisitor& onFrame) {
    for (;;) {
        const ssize_t size = g_channel.pendingMessageSize();
        if (size == gp::local::MessageSocket::kEmptyMessage) continue;
        if (size < 0) return false;
        if (size == 0) return true;
        message.resize(static_cast<size_t>(size));
        const ssize_t n = g_channel.receive(message.data(), message.size(), 0);
        if (n < 0) return false;
        gp::q7::takeMessage(message.data(), static_cast<size_t>(n), onFrame);
    }
}

int msUntil(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(left, 0));
}

// One pass over the channel and the mirror: frames in, what the panel has
// pending run (unless the pass runs inside the panel's own message loop),
// the panel captured when a capture is due. False once the host is to end
// (channel broken, close frame, parent gone).
struct Pass {
    Session& session;
    gp::q7host::FrameMirror& mirror;
    long parent;
    std::vector<uint8_t> message;
    Clock::time_point nextCapture = Clock::now();
    Clock::time_point last = Clock::now();

    // The main loop's wait for work: a frame from the main program, a
    // message, paint or timer of the panel, or the next capture. While
    // nothing shows the panel, only a frame from the main program (or its
    // end) wakes us: the panel rests, its last picture stays published.
    void wait() {
        if (Clock::now() - session.lastWanted >= kIdleAfter) {
            mirror.capture(session.panel);
            g_channel.waitReadable(-1);
            return;
        }
        pui::waitForWork(g_channel.fd(), msUntil(std::min(nextCapture, session.lastWanted + kIdleAfter)));
    }

    bool run(bool pump) {
        const bool open = receiveWaiting(message, [&](uint8_t type, const uint8_t* payload, uint16_t length) {
            if (!session.closeRequested) session.take(type, payload, length);
        });
        if (pump) pui::pumpMessages();
        if (pump && !session.closeRequested && g_panel_closed.exchange(false)) session.lib.showQ7GUI(nullptr, 1);
        if (Clock::now() >= nextCapture) {
            mirror.capture(session.panel);
            nextCapture = Clock::now() + kCapturePeriod;
        }
        // After the pump: what the input of this pass made is sent by now.
        session.reportStaleInput();
        last = Clock::now();
        return open && !session.closeRequested && ::getppid() == parent;
    }
};

// A hidden window of ours whose timer runs the pass when the main loop has
// not for a while: the panel holds the thread in a nested message loop (its
// modal settings dialog). The mirror, records and mouse input keep flowing
// then, and the host still ends when it should.
class NestedLoopPass : public pui::Dialog {
public:
    explicit NestedLoopPass(Pass& pass) : pass_(pass) {}
    static constexpr uint32_t kTimerId = 1;
    static constexpr uint32_t kPeriodMs = kCapturePeriod.count();

protected:
    void onTimer(uint32_t id) override {
        if (id != kTimerId || Clock::now() - pass_.last < kCapturePeriod) return;
        if (pass_.run(false)) return;
        // Inside the panel's own handler: leave without unwinding it.
        g_channel.close();
        std::fflush(nullptr);
        ::_exit(0);
    }

private:
    Pass& pass_;
};

}  // namespace

int main(int argc, char** argv) {
    // Ends us with the main program, as its job object would; a parent that
    // is already gone (or is not the one the name names) ends us now.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const auto args = gp::q7host::parseHostArgs(std::vector<std::string>(argv, argv + argc));
    if (!args) {
        fail("usage: q7-gui-host32 --pipe gaugepost-q7gui-<pid>-<tick> --dir <absolute folder> --owner <n>");
        return 2;
    }
    if (::getppid() != args->parentPid) {
        fail("parent is not process " + std::to_string(args->parentPid));
        return 1;
    }

    gp::q7host::PanelLibrary lib;
    std::string error;
    if (!gp::q7host::loadPanelLibrary(args->dir, lib, error)) {
        fail(error);
        return 1;
    }
    g_channel = connectChannel(args->pipe);
    if (!g_channel.valid()) {
        fail("cannot connect " + args->pipe);
        return 1;
    }

    lib.initQ7GUIEvent(onPanelEvent);
    lib.initQ7Switch(onSwitch);
    lib.showQ7GUI(nullptr, 1);
    const auto panel = static_cast<pui::Hwnd>(lib.getQ7CWnd());

    // Sealed against shrinking and growing: the main program's view of it
    // can never run past its end.
    gp::shm::Mapping fb = gp::shm::Mapping::createSealed(gp::q7::kFramebufferSize);
    if (!fb.valid()) {
        fail("cannot create the framebuffer");
        return 1;
    }
    gp::q7::PanelFramebufferWriter writer(fb.writableData());
    writer.init();
    gp::q7host::FrameMirror mirror(writer);
    if (panel == 0 || !sendReady(panel, fb.fd())) {
        fail("the panel did not open");
        return 1;
    }

    Session session{lib, panel};
    Pass pass{session, mirror, args->parentPid, {}};
    NestedLoopPass nested(pass);
    nested.create(pui::DialogTemplate{}, 0);
    ClickTimes clickTimes;
    clickTimes.create(pui::DialogTemplate{}, 0);
    g_click_times = &clickTimes;
    do {
        // Armed anew after every pass of ours, so it comes due only while
        // the panel's own loop holds the thread.
        pui::setTimer(nested.hwnd(), NestedLoopPass::kTimerId, NestedLoopPass::kPeriodMs);
        pass.wait();
    } while (pass.run(true));
    pui::killTimer(nested.hwnd(), NestedLoopPass::kTimerId);

    lib.closeQ7GUI();
    const auto until = Clock::now() + kCloseDrain;
    while (Clock::now() < until && pui::isWindowVisible(panel)) {
        pui::pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(kCloseDrainStepMs));
    }
    g_channel.close();
    // The panel library keeps its dialog and worker for the life of the
    // process: leave without running its static destructors.
    std::fflush(nullptr);
    ::_exit(0);
}

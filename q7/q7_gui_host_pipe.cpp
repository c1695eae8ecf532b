// Frames to and from the panel host: record feeds, mouse input, switch
// requests and panel events.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "common/clock.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_pipe_frames.h"
#include "q7/q7_records.h"
#include "q7/q7_switch_pacer.h"

namespace gp::q7gui {
namespace {

// Writer counters, process-wide and never reset.
uint32_t dropped = 0;
uint32_t last_log = 0;
bool logged_drop = false;
int last_err = 0;  // of the last send that failed

constexpr uint32_t kDropLogIntervalMs = 5000;

uint32_t tickMs() { return static_cast<uint32_t>(gp::steadyMs()); }

void takeFrame(uint8_t type, const uint8_t* payload, uint16_t length) {
    using gp::q7::PipeFrameType;
    if (type == static_cast<uint8_t>(PipeFrameType::Switch)) {
        std::optional<gp::q7::SwitchRequest> r = gp::q7::decodeSwitchRequest(payload, length);
        if (!r) return;
        const std::string pair = std::to_string(r->a) + " " + std::to_string(r->b);
        if (g_switch_q.size() >= kSwitchQueueLimit) {
            clickNotTakenLocked();
            logLimited("switch queue full", "[Q7GUI] switch queue full, dropped " + pair);
            return;
        }
        if (!r->clickNs) r->clickNs = gp::q7::pipeClockNs();
        g_switch_q.push_back(*r);
        logLimited("switch request", "[Q7GUI] HUD switch request " + pair);
    } else if (type == static_cast<uint8_t>(PipeFrameType::NotTaken)) {
        clickNotTakenLocked();
    } else if (type == static_cast<uint8_t>(PipeFrameType::Event) && length >= 1) {
        logLimited("event", "[Q7GUI] GUI event " + std::to_string(payload[0]));
    }
}

// Messages one pop takes at most while none yields a switch request; an
// empty message counts as one, so the read under g_mu (which the window's
// frame copy takes) stays short whatever the host sends.
constexpr int kMessagesPerPop = 16;

// Takes waiting messages from the host: until one queues a switch request
// (`untilSwitch`), else all that wait, up to the same bound.
void receiveWaiting(bool untilSwitch) {
    for (int taken = 0; taken < kMessagesPerPop && !(untilSwitch && !g_switch_q.empty()); ++taken) {
        const ssize_t size = g_pipe.pendingMessageSize();
        if (size == gp::local::MessageSocket::kEmptyMessage) continue;
        if (size <= 0) return;
        g_rx.resize(static_cast<size_t>(size));
        const ssize_t n = g_pipe.receive(g_rx.data(), g_rx.size(), 0);
        if (n > 0) takeHostMessageLocked(g_rx.data(), static_cast<size_t>(n));
        g_rx.clear();
    }
}

// Requests whose click is too long ago to reach the meter in time: dropped
// where they wait, and shown, however long the worker is held up.
void dropStaleSwitchesLocked(int64_t nowNs) {
    while (!g_switch_q.empty() && g_switch_q.front().clickNs &&
           gp::q7::SwitchPacer::stale(*g_switch_q.front().clickNs / 1'000'000, nowNs / 1'000'000)) {
        const gp::q7::SwitchRequest& r = g_switch_q.front();
        clickNotTakenLocked();
        logLimited("switch request stale", "[Q7GUI] switch request dropped (stale): " + std::to_string(r.a) + " " +
                                               std::to_string(r.b));
        g_switch_q.pop_front();
    }
}

bool popQueued(uint8_t& a, uint8_t& b, int64_t* clickNs) {
    if (g_switch_q.empty()) return false;
    const gp::q7::SwitchRequest& r = g_switch_q.front();
    a = r.a;
    b = r.b;
    if (clickNs) *clickNs = r.clickNs.value_or(0);
    g_switch_q.pop_front();
    return true;
}

void feedRecord(gp::q7::PipeFrameType type, const uint8_t* record) {
    BridgeLock lk;
    if (!g_ready || !record) return;
    writeFrame(static_cast<uint8_t>(type), record, gp::q7::kRecordSize);
}

}  // namespace

void clickNotTakenLocked() { ++g_clicks_not_taken; }

void takeHostMessageLocked(const uint8_t* message, size_t size, const std::function<void(uint32_t)>& onReady) {
    bool readySeen = false;
    const bool whole = gp::q7::takeMessage(
        message, size,
        [&](uint8_t type, const uint8_t* payload, uint16_t length) {
            if (!onReady || readySeen) takeFrame(type, payload, length);
        },
        onReady ? gp::q7::ReadyVisitor([&](uint32_t panelWindow) {
            readySeen = true;
            onReady(panelWindow);
        })
                : nullptr);
    if (!whole)
        logLimited("cut-short message", "[Q7GUI] dropped a cut-short message of " + std::to_string(size) +
                                            " bytes (type " + std::to_string(size > 0 ? message[0] : 0) + ")");
}

void flushFramesLocked() {
    // What the host took since we last looked, before our sends add to it.
    watchHostLocked();
    size_t sent = 0;
    while (sent < g_tx.size()) {
        // As many whole frames as one message holds.
        size_t end = sent;
        while (end < g_tx.size()) {
            const size_t frame = gp::q7::kPipeFrameHeaderSize + gp::q7::readU16(g_tx.data() + end + 1);
            if (end > sent && end + frame - sent > kMaxMessageBytes) break;
            end += frame;
        }
        const ssize_t n = g_pipe.sendNow(g_tx.data() + sent, end - sent, last_err);
        if (n <= 0) break;
        sent = end;
    }
    g_tx.erase(g_tx.begin(), g_tx.begin() + static_cast<std::ptrdiff_t>(sent));
    watchHostLocked();
}

bool writeFrame(uint8_t type, const void* payload, uint16_t length) {
    if (!g_pipe.valid()) return false;
    gp::q7::OutgoingFrame buf;
    const size_t size = gp::q7::encodeFrame(type, payload, length, buf);
    if (size == 0) return false;
    flushFramesLocked();
    if (g_tx.size() + size <= kPendingFrameBytes) {
        g_tx.insert(g_tx.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(size));
        flushFramesLocked();
        return true;
    }
    ++dropped;
    const uint32_t now = tickMs();
    if (logged_drop && now - last_log <= kDropLogIntervalMs) return false;
    logged_drop = true;
    last_log = now;
    logLine("[Q7GUI] pipe write dropped (" + std::to_string(dropped) + " so far, err=" + std::to_string(last_err) +
            " wrote=0)");
    return false;
}

}  // namespace gp::q7gui

using namespace gp::q7gui;

void q7GuiHostFeedElectrical(const uint8_t* record) { feedRecord(gp::q7::PipeFrameType::Electrical, record); }

void q7GuiHostFeedTemperature(const uint8_t* record) { feedRecord(gp::q7::PipeFrameType::Aux, record); }

void q7GuiHostMouse(int x, int y, int kind, int64_t madeAgoMs) {
    BridgeLock lk;
    if (!g_ready) return;
    const bool down = kind == static_cast<int>(gp::q7::MouseKind::Down);
    const bool up = kind == static_cast<int>(gp::q7::MouseKind::Up);
    // The release of a press the host got always goes, stamped when it was
    // made: the host applies it while fresh and cancels the press once
    // stale. One whose press it did not get never goes.
    if (up) {
        if (!g_press_sent) return;
    } else if (!takesInputLocked()) {
        // Input for a host that has stopped reading would be applied only
        // once it reads again, seconds after it was made.
        if (down) {
            g_press_sent = false;
            clickNotTakenLocked();
        }
        logLimited("mouse input dropped", "[Q7GUI] mouse input dropped: helper has left " +
                                              std::to_string(g_unread_seen) + " bytes unread for " +
                                              std::to_string(unreadForMsLocked()) + " ms");
        return;
    }
    const int64_t made = gp::q7::pipeClockNs() - std::max<int64_t>(madeAgoMs, 0) * 1'000'000;
    const auto payload = gp::q7::encodeMouseEvent({x, y, kind, made});
    const bool sent = writeFrame(static_cast<uint8_t>(gp::q7::PipeFrameType::Mouse), payload.data(),
                                 static_cast<uint16_t>(payload.size()));
    // A press that did not go, or one whose release did not, is a click lost.
    if ((down || up) && !sent) clickNotTakenLocked();
    if (down || up) g_press_sent = down && sent;
}

bool q7GuiHostPopSwitch(uint8_t& a, uint8_t& b, int64_t* clickNs) {
    BridgeLock lk;
    relayHostOutputLocked();
    if (!g_ready || !g_pipe.valid()) return false;
    flushFramesLocked();
    if (popQueued(a, b, clickNs)) return true;
    receiveWaiting(true);
    return popQueued(a, b, clickNs);
}

uint64_t q7GuiHostClicksNotTaken() {
    BridgeLock lk;
    // What the host reported, and the requests it sent, are taken here too:
    // the worker takes them only between its transactions with the meter.
    if (g_ready && g_pipe.valid()) {
        receiveWaiting(false);
        dropStaleSwitchesLocked(gp::q7::pipeClockNs());
    }
    return g_clicks_not_taken;
}

void q7GuiHostReportClickNotTaken() {
    BridgeLock lk;
    clickNotTakenLocked();
}

#include "q7/q7_gui_host_state.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "common/clock.h"
#include "common/device_text.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/repeat_gate.h"
#include "platform/process.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_pipe_frames.h"

namespace gp::q7gui {
std::mutex g_mu;
gp::local::MessageSocket g_pipe;
std::string g_pipe_name;
int g_proc = 0;
gp::shm::Mapping g_fb;
uint32_t g_fb_seq_seen = 0;
bool g_ready = false;
uint32_t g_fail_tick = 0;
uint32_t g_hold_back_ms = 0;
uint32_t g_ready_tick = 0;
uint32_t g_host_ends = 0;
uint64_t g_quiet_starts = 0;
std::vector<uint8_t> g_rx;
std::deque<gp::q7::SwitchRequest> g_switch_q;
std::vector<uint8_t> g_tx;
int g_host_err = -1;
std::string g_host_err_part;
uint32_t g_taken_tick = 0;
int g_unread_seen = 0;
bool g_not_responding = false;
bool g_press_sent = false;
uint64_t g_clicks_not_taken = 0;
std::optional<UntoldEnd> g_untold_end;

HostStartConfig& hostStartConfig() {
    static HostStartConfig config;
    return config;
}

uint32_t bridgeTickLocked() {
    const HostStartConfig& c = hostStartConfig();
    const uint32_t t = c.tickMs ? c.tickMs() : static_cast<uint32_t>(gp::steadyMs());
    return t == 0 ? 1 : t;  // 0 means "no failure"
}

std::string pipeNameFor(unsigned long pid, unsigned long tick) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "gaugepost-q7gui-%lu-%lu", pid, tick);
    return buf;
}

std::string channelPathFor(const std::string& pipeName) { return gp::local::socketPath(pipeName); }

namespace {

// Lines waiting for the end of the BridgeLock that queued them; a cap keeps
// a start that logs without end (it cannot: each step logs once) bounded.
// A status line goes to standard error and the open error log, the others
// to the error log file only.
struct QueuedLine {
    std::string text;
    bool status = false;
};
std::vector<QueuedLine> g_log_q;
constexpr size_t kLogQueueLimit = 256;
gp::log::RepeatGate g_line_gate;

// What one relay takes of the host's standard error, and the longest line
// it keeps (longer ones are cut there).
constexpr size_t kHostOutputPerCall = 4096;
constexpr size_t kHostOutputAtEnd = 65536;
constexpr size_t kHostLineMax = 512;
// Host lines relayed per gate interval, whatever they say; the rest are
// counted onto the next one relayed.
constexpr int kHostLinesPerInterval = 10;
int64_t g_relay_since_ms = 0;
int g_relay_lines = 0;
uint64_t g_relay_dropped = 0;

void queueLine(std::string text, bool status) {
    if (g_log_q.size() < kLogQueueLimit) g_log_q.push_back({std::move(text), status});
}

void relayHostLine(const std::string& raw) {
    const std::string text = gp::sanitizeDeviceText(raw, kHostLineMax);
    if (text.empty()) return;
    const int64_t now = gp::steadyMs();
    if (now - g_relay_since_ms >= gp::log::RepeatGate::kIntervalMs) {
        g_relay_since_ms = now;
        g_relay_lines = 0;
    }
    if (g_relay_lines >= kHostLinesPerInterval) {
        ++g_relay_dropped;
        return;
    }
    const std::optional<uint64_t> heldBack = g_line_gate.admit("host: " + text, now);
    if (!heldBack) return;
    ++g_relay_lines;
    std::string line = gp::log::withRepeatCount("[Q7GUI] host: " + text, *heldBack);
    if (g_relay_dropped > 0) line += " (" + std::to_string(g_relay_dropped) + " host lines dropped before)";
    g_relay_dropped = 0;
    queueLine(std::move(line), true);
}

}  // namespace

void logLine(const std::string& line) { queueLine(line, false); }

void logLimited(const std::string& kind, const std::string& line) {
    if (const std::optional<uint64_t> heldBack = g_line_gate.admit(kind, gp::steadyMs()))
        logLine(gp::log::withRepeatCount(line, *heldBack));
}

void relayHostOutputLocked(bool toEnd) {
    if (g_host_err < 0) return;
    char buf[1024];
    size_t taken = 0;
    bool ended = false;
    while (taken < (toEnd ? kHostOutputAtEnd : kHostOutputPerCall)) {
        const ssize_t n = ::read(g_host_err, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = n == 0 || errno != EAGAIN;
            break;
        }
        taken += static_cast<size_t>(n);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                relayHostLine(g_host_err_part);
                g_host_err_part.clear();
            } else if (g_host_err_part.size() < kHostLineMax) {
                g_host_err_part.push_back(buf[i]);
            }
        }
    }
    if (!ended && !toEnd) return;
    relayHostLine(g_host_err_part);
    g_host_err_part.clear();
    ::close(g_host_err);
    g_host_err = -1;
}

void forgetLimitedLinesLocked() {
    g_line_gate = gp::log::RepeatGate();
    g_relay_since_ms = 0;
    g_relay_lines = 0;
    g_relay_dropped = 0;
}

BridgeLock::BridgeLock() : lk_(g_mu) {}

BridgeLock::~BridgeLock() {
    std::vector<QueuedLine> lines;
    lines.swap(g_log_q);
    lk_.unlock();
    if (lines.empty()) return;
    const std::string path = gp::errorLogPath();
    for (const QueuedLine& line : lines) {
        if (line.status) gp::log::status(line.text);
        else if (!path.empty()) gp::log::appendLine(path, line.text);
    }
}

bool attachHostChannelLocked(gp::local::MessageSocket channel) {
    const bool sized = channel.setSendBuffer(kChannelSendBuffer);
    g_pipe = std::move(channel);
    return sized;
}

bool hostGoneLocked() { return (g_proc > 0 && !gp::proc::isRunning(g_proc)) || g_pipe.peerClosed(); }

void killLocked() {
    tellEndLocked(true);
    // A host that was shown steadily ends the row of failures behind it.
    if (g_ready && bridgeTickLocked() - g_ready_tick >= hostStartConfig().steadyHostMs) g_host_ends = 0;
    if (g_pipe.valid()) {
        writeFrame(static_cast<uint8_t>(gp::q7::PipeFrameType::Close), nullptr, 0);
        g_pipe.close();
    }
    if (g_proc > 0) {
        // The host leads its own process group (a session of its own): the
        // group is what a job object holds on Windows.
        if (!gp::proc::waitExit(g_proc, hostStartConfig().exitWaitMs)) {
            gp::proc::killGroup(g_proc);
            gp::proc::terminate(g_proc, 0);  // also a host outside a group of its own
        }
        gp::proc::killGroup(g_proc);
        g_proc = 0;
    }
    // The host has gone: what it wrote last is all there is.
    relayHostOutputLocked(true);
    g_fb.unmap();
    g_fb_seq_seen = 0;
    g_ready = false;
    g_not_responding = false;
    g_rx.clear();
    g_switch_q.clear();
    g_tx.clear();
}

}  // namespace gp::q7gui

using namespace gp::q7gui;

bool q7GuiHostReady() {
    BridgeLock lk;
    return g_ready;
}

void q7GuiHostStop() {
    BridgeLock lk;
    killLocked();
}

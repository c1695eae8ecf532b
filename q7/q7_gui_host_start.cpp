// Starting the panel host: find the panel folder and the host program, open
// the channel, spawn the host, accept it as the one peer, wait for its ready
// message and map its framebuffer. Every start that fails after the owner
// check holds further starts back: the view asks for one on every display
// frame, and a host that fails once (a settings file it cannot read, a
// full disk) fails again at once.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/clock.h"
#include "common/install_layout.h"
#include "common/paths.h"
#include "common/repeat_gate.h"
#include "platform/process.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_pipe_frames.h"

namespace gp::q7gui {
namespace {

constexpr const char* kLibraryName = "libQ7GUI.so";
constexpr const char* kHostName = "q7-gui-host32";
// Wait of one empty pass of the ready wait.
constexpr int kReadyPassMs = 10;

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t nowTick() {
    const HostStartConfig& c = hostStartConfig();
    const uint32_t t = c.tickMs ? c.tickMs() : static_cast<uint32_t>(gp::steadyMs());
    return t == 0 ? 1 : t;  // 0 means "no failure"
}

// What the window says while the host does not run; "" after a good start.
std::string g_problem;
constexpr const char* kHostDidNotStart = "Q7 panel host did not start";

bool failHeldBack(std::string problem = kHostDidNotStart) {
    g_fail_tick = nowTick();
    g_problem = std::move(problem);
    g_hold_back_ms = hostStartConfig().holdBackMs;
    return false;
}

bool heldBack() { return g_fail_tick != 0 && nowTick() - g_fail_tick < g_hold_back_ms; }

// How long to wait, after a host closed its channel, for its exit status.
constexpr int kEndStatusWaitMs = 200;

// How a host ended, for its line; reaps it (and ends what it left in its
// group) when it has exited.
std::string reapEnded() {
    int status = 0;
    if (g_proc <= 0 || !gp::proc::waitExit(g_proc, kEndStatusWaitMs, &status))
        return "closed its channel";
    gp::proc::killGroup(g_proc);
    g_proc = 0;
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::sigabbrev_np(sig);
        return "killed by signal " + std::to_string(sig) + (name ? std::string(" (SIG") + name + ")" : std::string());
    }
    return "ended";
}

// Takes the first client that is the host we spawned, as our own user; any
// other is closed. Invalid when the host ended first or never came.
gp::local::MessageSocket acceptHost(gp::local::MessageListener& listener) {
    const HostStartConfig& c = hostStartConfig();
    for (int attempt = 0; attempt < c.connectTries; ++attempt) {
        if (!gp::proc::isRunning(g_proc)) {
            logLine("[Q7GUI] helper exited before pipe connect");
            break;
        }
        gp::local::MessageSocket peer = listener.accept(c.connectTryMs);
        if (!peer.valid()) continue;
        const pid_t pid = peer.peerPid();
        const uid_t uid = peer.peerUid();
        if (pid == g_proc && uid == ::getuid()) return peer;
        const char* why = uid != ::getuid() ? "another user" : "not the started host";
        logLimited("refused pipe client",
                   "[Q7GUI] refused pipe client pid=" + std::to_string(pid) + " uid=" + std::to_string(uid) + ": " + why);
    }
    return {};
}

enum class ReadyScan { NeedMore, Ready };

// Scans g_rx from its front: frames before the ready message are skipped
// whole; a complete ready message is taken out with its window id.
ReadyScan scanForReady(uint32_t& panelWindow) {
    for (;;) {
        if (g_rx.empty()) return ReadyScan::NeedMore;
        if (g_rx[0] == static_cast<uint8_t>(gp::q7::PipeFrameType::Ready)) {
            if (g_rx.size() < gp::q7::kReadyMessageSize) return ReadyScan::NeedMore;
            panelWindow = static_cast<uint32_t>(g_rx[1]) | static_cast<uint32_t>(g_rx[2]) << 8 |
                          static_cast<uint32_t>(g_rx[3]) << 16 | static_cast<uint32_t>(g_rx[4]) << 24;
            g_rx.erase(g_rx.begin(), g_rx.begin() + gp::q7::kReadyMessageSize);
            return ReadyScan::Ready;
        }
        if (g_rx.size() < gp::q7::kPipeFrameHeaderSize) return ReadyScan::NeedMore;
        const size_t length =
            gp::q7::kPipeFrameHeaderSize + (static_cast<size_t>(g_rx[1]) | static_cast<size_t>(g_rx[2]) << 8);
        if (g_rx.size() < length) return ReadyScan::NeedMore;
        g_rx.erase(g_rx.begin(), g_rx.begin() + static_cast<std::ptrdiff_t>(length));
    }
}

// A descriptor that came with a message from the host; closed when replaced
// or dropped.
struct HandedFd {
    int fd = -1;
    HandedFd() = default;
    HandedFd(const HandedFd&) = delete;
    HandedFd& operator=(const HandedFd&) = delete;
    ~HandedFd() { reset(-1); }
    void reset(int next) {
        if (fd >= 0) ::close(fd);
        fd = next;
    }
};

// Waits for the ready message until the deadline; false when it does not
// come whole or the host closes its end first. The framebuffer's descriptor
// travels with the ready message: the last one that came is kept in `fb`.
bool waitForReady(uint32_t& panelWindow, HandedFd& fb) {
    const int64_t deadline = gp::steadyMs() + hostStartConfig().readyDeadlineMs;
    for (;;) {
        if (gp::steadyMs() >= deadline) return false;
        const ssize_t size = g_pipe.pendingMessageSize();
        if (size < 0) return false;
        if (size == 0) {
            // A message (or the host's end) ends the pause early.
            g_pipe.waitReadable(kReadyPassMs);
            relayHostOutputLocked();
            continue;
        }
        const size_t old = g_rx.size();
        g_rx.resize(old + static_cast<size_t>(size));
        int fd = -1;
        const ssize_t n = g_pipe.receiveWithFd(g_rx.data() + old, static_cast<size_t>(size), fd);
        if (fd >= 0) fb.reset(fd);
        g_rx.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
        if (scanForReady(panelWindow) == ReadyScan::Ready) return true;
    }
}

bool startLocked(int64_t owner) {
    constexpr const char* kStartLine = "[Q7GUI] start Q7GUI host";
    // The view asks for a start on every display frame while the host is not
    // ready: during a hold-back only the first call's line is written, the
    // others are counted onto the line of the next real try.
    if (g_ready && hostGoneLocked()) hostEndedLocked();
    const bool running = g_ready;
    if (!running && heldBack()) {
        if (g_quiet_starts++ == 0) logLine(kStartLine);
        return false;
    }
    logLine(gp::log::withRepeatCount(kStartLine, g_quiet_starts > 0 ? g_quiet_starts - 1 : 0));
    g_quiet_starts = 0;
    if (running) return true;
    killLocked();
    if (owner == 0) return false;

    const HostStartConfig& c = hostStartConfig();
    const std::string mainFolder = c.programFolder.empty() ? exeDir() : c.programFolder;
    const std::string panelFolder = findQ7GuiDir(mainFolder);
    if (panelFolder.empty()) {
        logLine(std::string("[Q7GUI] ") + kLibraryName + " not found (expected " +
                gp::layout::placesText(gp::layout::panelFolders(mainFolder), kLibraryName) + ")");
        return failHeldBack(std::string("Q7 panel library ") + kLibraryName + " not found");
    }
    const std::vector<std::string> hostFolders = gp::layout::helperFolders(mainFolder);
    const std::string host = gp::layout::firstFile(hostFolders, kHostName);
    if (host.empty()) {
        logLine("[Q7GUI] missing " + gp::layout::placesText(hostFolders, kHostName));
        return failHeldBack(std::string("Q7 panel host ") + kHostName + " not found");
    }

    // A socket folder that is not ours (another user made it first) is
    // refused; that lasts, so it holds starts back like a missing file.
    std::string why;
    if (gp::local::socketFolder(why).empty()) {
        logLimited("socket folder " + why, "[Q7GUI] channel socket failed: socket folder " + why);
        return failHeldBack();
    }
    g_pipe_name = pipeNameFor(static_cast<unsigned long>(::getpid()), static_cast<unsigned long>(nowTick()));
    gp::local::MessageListener listener = gp::local::MessageListener::listenAt(channelPathFor(g_pipe_name));
    if (!listener.valid()) {
        logLine("[Q7GUI] channel socket failed");
        killLocked();
        return failHeldBack();
    }

    // The host's working folder is the panel folder, so it gets the folder
    // as an absolute path.
    std::error_code ec;
    const std::string dir = std::filesystem::absolute(panelFolder, ec).lexically_normal().string();
    gp::proc::SpawnOptions options;
    options.workingFolder = ec ? panelFolder : dir;
    // The host's standard error comes to us, for the error log; without the
    // pipe it stays ours. Neither end ever waits: a host that writes more
    // than the pipe holds loses the rest rather than stopping.
    int err[2];
    if (::pipe2(err, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_host_err = err[0];
        options.errorFd = err[1];
    }
    const gp::proc::Spawned child = gp::proc::spawn(
        {host, "--pipe", g_pipe_name, "--dir", options.workingFolder, "--owner", std::to_string(owner)}, options);
    if (options.errorFd >= 0) ::close(options.errorFd);
    if (!child) {
        logLine("[Q7GUI] posix_spawn failed err=" + std::to_string(child.error) + " (" + std::strerror(child.error) + ")");
        killLocked();
        return failHeldBack();
    }
    g_proc = child.pid;

    gp::local::MessageSocket peer = acceptHost(listener);
    listener.close();
    if (!peer.valid()) {
        logLine("[Q7GUI] helper did not connect pipe");
        killLocked();
        return failHeldBack();
    }
    attachHostChannelLocked(std::move(peer));

    uint32_t panelWindow = 0;
    HandedFd fb;
    if (!waitForReady(panelWindow, fb)) {
        logLine("[Q7GUI] helper did not report HWND");
        killLocked();
        return failHeldBack();
    }
    if (!openFramebufferLocked(panelWindow, fb.fd)) {
        killLocked();
        return failHeldBack();
    }
    g_problem.clear();
    g_ready_tick = nowTick();
    return true;
}

}  // namespace

void hostEndedLocked() {
    const HostStartConfig& c = hostStartConfig();
    const uint32_t now = nowTick();
    g_ready = false;
    g_host_ends = now - g_ready_tick >= c.steadyHostMs ? 1 : g_host_ends + 1;
    uint32_t hold = c.holdBackMs;
    for (uint32_t n = 1; n < g_host_ends && hold < c.holdBackMaxMs; ++n) hold *= 2;
    g_hold_back_ms = std::min(hold, c.holdBackMaxMs);
    g_fail_tick = now;
    const std::string how = reapEnded();
    relayHostOutputLocked(g_proc == 0);  // its last words first
    logLimited("helper ended",
               "[Q7GUI] helper " + how + " while shown, next start in " + std::to_string(g_hold_back_ms) + " ms");
}

std::string exeDir() {
    const std::string folder = gp::executableFolder();
    return folder.empty() ? "." : folder;
}

std::string findQ7GuiDir(const std::string& mainFolder) {
    const char* env = std::getenv("GAUGEPOST_Q7GUI_DIR");
    if (env != nullptr && *env != '\0' && isFile(std::string(env) + "/" + kLibraryName)) return env;
    const std::string library = gp::layout::firstFile(gp::layout::panelFolders(mainFolder), kLibraryName);
    return library.empty() ? std::string() : std::filesystem::path(library).parent_path().string();
}

}  // namespace gp::q7gui

bool q7GuiHostStart(int64_t owner) {
    gp::q7gui::BridgeLock lk;
    return gp::q7gui::startLocked(owner);
}

std::string q7GuiHostProblem() {
    gp::q7gui::BridgeLock lk;
    return gp::q7gui::g_problem;
}

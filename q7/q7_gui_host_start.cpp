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

bool isExecutable(const std::string& path) { return isFile(path) && ::access(path.c_str(), X_OK) == 0; }

// What the window says while the host does not run; "" after a good start.
std::string g_problem;
constexpr const char* kHostDidNotStart = "Q7 panel host did not start";

// One more failed start in a row: starts are held back for its turn.
void holdBackNext() {
    g_fail_tick = bridgeTickLocked();
    g_hold_back_ms = holdBackFor(++g_host_ends);
}

bool failHeldBack(std::string problem = kHostDidNotStart) {
    holdBackNext();
    g_problem = std::move(problem);
    return false;
}

bool heldBack() { return g_fail_tick != 0 && bridgeTickLocked() - g_fail_tick < g_hold_back_ms; }

// Takes the first client that is the host we spawned, as our own user; any
// other is closed. Invalid when the host ended first or never came.
gp::local::MessageSocket acceptHost(gp::local::MessageListener& listener) {
    const HostStartConfig& c = hostStartConfig();
    for (int attempt = 0; attempt < c.connectTries; ++attempt) {
        // A host that connected and ended at once is still taken: its end
        // shows in the ready wait, with its status.
        gp::local::MessageSocket peer = listener.accept(c.connectTryMs);
        if (!peer.valid()) {
            if (gp::proc::isRunning(g_proc)) continue;
            // It may have connected after the wait and ended since.
            peer = listener.accept(0);
            if (!peer.valid()) {
                logLine("[Q7GUI] helper exited before pipe connect (" + reapEndedLocked().value_or("ended") + ")");
                break;
            }
        }
        const pid_t pid = peer.peerPid();
        const uid_t uid = peer.peerUid();
        if (pid == g_proc && uid == ::getuid()) return peer;
        const char* why = uid != ::getuid() ? "another user" : "not the started host";
        logLimited("refused pipe client",
                   "[Q7GUI] refused pipe client pid=" + std::to_string(pid) + " uid=" + std::to_string(uid) + ": " + why);
    }
    return {};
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

// Waits for the ready message until the deadline. On failure `why` says
// how: the host's end ("exited with status 1") or the deadline. Each message
// is taken whole or not at all; frames after the ready message in its
// message are taken as once ready. The framebuffer's descriptor travels
// with the ready message: the one that came with it is kept in `fb`.
bool waitForReady(uint32_t& panelWindow, HandedFd& fb, std::string& why) {
    const int deadlineMs = hostStartConfig().readyDeadlineMs;
    const int64_t deadline = gp::steadyMs() + deadlineMs;
    for (;;) {
        if (gp::steadyMs() >= deadline) {
            why = "none within " + std::to_string(deadlineMs) + " ms";
            return false;
        }
        const ssize_t size = g_pipe.pendingMessageSize();
        if (size == gp::local::MessageSocket::kEmptyMessage) continue;
        if (size < 0) {
            // It closed its channel: its exit follows, within the start's
            // deadline for a host that is only slow.
            const int left = static_cast<int>(std::max<int64_t>(deadline - gp::steadyMs(), 0));
            why = reapEndedLocked(left).value_or("closed its channel");
            return false;
        }
        if (size == 0) {
            // A message (or the host's end) ends the pause early.
            g_pipe.waitReadable(kReadyPassMs);
            relayHostOutputLocked();
            continue;
        }
        g_rx.resize(static_cast<size_t>(size));
        int fd = -1;
        const ssize_t n = g_pipe.receiveWithFd(g_rx.data(), g_rx.size(), fd);
        HandedFd came;
        came.reset(fd);
        bool ready = false;
        takeHostMessageLocked(g_rx.data(), n > 0 ? static_cast<size_t>(n) : 0, [&](uint32_t window) {
            ready = true;
            panelWindow = window;
        });
        g_rx.clear();
        if (!ready) continue;
        fb.reset(came.fd);
        came.fd = -1;
        return true;
    }
}

bool startLocked(int64_t owner) {
    constexpr const char* kStartLine = "[Q7GUI] start Q7GUI host";
    // The view asks for a start on every display frame while the host is not
    // ready: during a hold-back only the first call's line is written, the
    // others are counted onto the line of the next real try.
    if (g_ready && hostGoneLocked()) hostEndedLocked();
    tellEndLocked();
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
    // A host file we may not run is no host: the same "not found", and the
    // line says which file is there.
    const std::vector<std::string> hostFolders = gp::layout::helperFolders(mainFolder);
    const std::string host = gp::layout::firstFile(hostFolders, kHostName);
    if (!isExecutable(host)) {
        logLine("[Q7GUI] missing " + gp::layout::placesText(hostFolders, kHostName) +
                (host.empty() ? std::string() : " (" + host + " is not executable)"));
        return failHeldBack(std::string("Q7 panel host ") + kHostName + " not found");
    }

    // A socket folder that is not ours (another user made it first) is
    // refused; that lasts, so it holds starts back like a missing file.
    std::string why;
    if (gp::local::socketFolder(why).empty()) {
        logLimited("socket folder " + why, "[Q7GUI] channel socket failed: socket folder " + why);
        return failHeldBack();
    }
    g_pipe_name = pipeNameFor(static_cast<unsigned long>(::getpid()), static_cast<unsigned long>(bridgeTickLocked()));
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
    if (std::string why; !waitForReady(panelWindow, fb, why)) {
        logLine("[Q7GUI] helper did not report HWND (" + why + ")");
        killLocked();
        return failHeldBack();
    }
    if (!openFramebufferLocked(panelWindow, fb.fd)) {
        killLocked();
        return failHeldBack();
    }
    g_problem.clear();
    g_ready_tick = bridgeTickLocked();
    return true;
}

}  // namespace

uint32_t holdBackFor(uint32_t row) {
    const HostStartConfig& c = hostStartConfig();
    uint32_t hold = c.holdBackMs;
    for (uint32_t n = 1; n < row && hold < c.holdBackMaxMs; ++n) hold *= 2;
    return std::min(hold, c.holdBackMaxMs);
}

std::optional<std::string> reapEndedLocked(int waitMs) {
    int status = 0;
    if (g_proc <= 0 || !gp::proc::waitExit(g_proc, waitMs, &status)) return std::nullopt;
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

void hostEndedLocked(bool hung) {
    const uint32_t now = bridgeTickLocked();
    const uint32_t silent = now - g_taken_tick;
    g_ready = false;
    g_not_responding = false;
    if (now - g_ready_tick >= hostStartConfig().steadyHostMs) g_host_ends = 0;
    holdBackNext();
    // A host that does not respond is ended with everything it started.
    if (hung && g_proc > 0) gp::proc::killGroup(g_proc);
    g_untold_end = UntoldEnd{hung, silent, g_hold_back_ms};
    tellEndLocked();
}

void tellEndLocked(bool final) {
    if (!g_untold_end) return;
    std::optional<std::string> how = reapEndedLocked(final ? hostStartConfig().exitWaitMs : 0);
    if (!how && !final && g_proc > 0) return;
    const UntoldEnd end = *std::exchange(g_untold_end, std::nullopt);
    relayHostOutputLocked(g_proc == 0);  // its last words first
    const std::string next = ", next start in " + std::to_string(end.holdBackMs) + " ms";
    // One gate per cause: a different end is always told.
    if (end.hung)
        logLimited("helper ended not responding",
                   "[Q7GUI] helper not responding for " + std::to_string(end.silentMs) + " ms, ended" + next);
    else {
        const std::string cause = how.value_or("closed its channel");
        logLimited("helper ended " + cause, "[Q7GUI] helper " + cause + " while shown" + next);
    }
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

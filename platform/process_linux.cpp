/*
 * Starts child programs with posix_spawn and collects their exits. spawn lets SpawnSetup turn the
 * options into file actions and attributes, then returns a pid or an error code. From there a
 * child takes one of two paths: its caller uses waitExit or terminate, or a detached thread from
 * collectInBackground blocks in waitpid. An exit can be collected only once, so a child must not
 * take both paths. The module keeps no table of children; the pid is the only link between the
 * calls.
 */
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/file_util.h"

extern char** environ;

namespace gp::proc {
namespace {

class SpawnSetup {
public:
    SpawnSetup() {
        okActions_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        okAttr_ = ::posix_spawnattr_init(&attr_) == 0;
    }
    ~SpawnSetup() {
        if (okActions_) ::posix_spawn_file_actions_destroy(&actions_);
        if (okAttr_) ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0 or the errno code of the first step that failed.
    int configure(const SpawnOptions& o) {
        // A failed init is reported as ENOMEM; the destructor then destroys only what was set up.
        if (!okActions_ || !okAttr_) return ENOMEM;
        int rc = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        if (rc == 0 && o.silenceOutput)
            rc = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
        // The child runs these actions in the order added. With silenceOutput and outputFd 7,
        // descriptor 1 opens /dev/null, 2 copies it, then 1 becomes a copy of 7, so errors stay
        // silent while output reaches the pipe.
        if (rc == 0 && o.silenceOutput) rc = ::posix_spawn_file_actions_adddup2(&actions_, 1, 2);
        // Both copies must come before the close below, which shuts the child's descriptors from 3
        // up, the usual sources among them.
        if (rc == 0 && o.outputFd >= 0) rc = ::posix_spawn_file_actions_adddup2(&actions_, o.outputFd, 1);
        if (rc == 0 && o.errorFd >= 0) rc = ::posix_spawn_file_actions_adddup2(&actions_, o.errorFd, 2);
        // Whatever a library left open without O_CLOEXEC stays with us.
        if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        if (rc == 0 && !o.workingFolder.empty())
            rc = ::posix_spawn_file_actions_addchdir_np(&actions_, o.workingFolder.c_str());
        if (rc != 0) return rc;

        // The child starts with no blocked signals and default dispositions,
        // whatever we ignore (SIGPIPE) or block.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (o.newSession) flags |= POSIX_SPAWN_SETSID;
        rc = ::posix_spawnattr_setsigmask(&attr_, &none);
        if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr_, &all);
        if (rc == 0) rc = ::posix_spawnattr_setflags(&attr_, flags);
        return rc;
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
    bool okActions_ = false;
    bool okAttr_ = false;
};

}  // namespace

Spawned spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    Spawned out;
    if (argv.empty() || argv[0].empty()) {
        out.error = ENOENT;
        return out;
    }
    SpawnSetup setup;
    if (int rc = setup.configure(options)) {
        out.error = rc;
        return out;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), setup.actions(), setup.attr(), args.data(), environ);
    // posix_spawn returns its error code instead of setting errno.
    if (rc != 0) {
        out.error = rc;
        return out;
    }
    out.pid = pid;
    return out;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return {};
    std::string_view rest = path;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        // For "/usr/bin::bin:/bin" the loop tries /usr/bin, skips the empty entry and the relative
        // bin, then tries /bin. Without a colon, substr takes the whole rest.
        std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') continue;
        std::string candidate = std::string(folder) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

Spawned spawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options) {
    Spawned s = spawn(argv, options);
    if (s) collectInBackground(s.pid);
    return s;
}

void collectInBackground(int pid) {
    // waitpid reads 0 and negative values as sets of children, so such a pid could collect another
    // child's exit.
    if (pid <= 0) return;
    // One small thread per detached child, blocked in waitpid until the
    // child ends; it holds nothing else.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool waitExit(int pid, int timeoutMs, int* status) {
    if (pid <= 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status) *status = st;
            return true;
        }
        // ECHILD means we have no such child to collect; that counts as ended only when no live
        // process has the id, and `status` stays untouched.
        if (r < 0 && errno != EINTR) return errno == ECHILD && !isRunning(pid);
        // Checked after waitpid, so a time-out of 0 still makes one attempt.
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void terminate(int pid, int graceMs) {
    if (pid <= 0) return;
    if (::kill(pid, SIGTERM) != 0 && errno == ESRCH) {
        waitExit(pid, 0);
        return;
    }
    if (waitExit(pid, graceMs)) return;
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, but the kernel may need a moment to end the process; the wait is
    // bounded at five seconds.
    waitExit(pid, 5000);
}

void killGroup(int pgid) {
    // kill(-1) would signal every process we may signal, and 0 our own group; hence the lower
    // bound.
    if (pgid > 1) ::kill(-pgid, SIGKILL);
}

bool isRunning(int pid) {
    if (pid <= 0) return false;
    // Signal 0 only tests for existence; EPERM means the process exists but is not ours to signal.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // The state letter follows the last ')' of the command name.
    auto stat = gp::readFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return false;
    size_t paren = stat->rfind(')');
    // In "42 (a) b) S 1" the last ')' is at 8 and the state letter at 10.
    if (paren == std::string::npos || paren + 2 >= stat->size()) return false;
    char state = (*stat)[paren + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace gp::proc

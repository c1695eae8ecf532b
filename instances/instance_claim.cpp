#include "instances/instance_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "common/file_util.h"
#include "instances/instance_discovery.h"
#include "instances/launch_spec.h"
#include "instances/runtime_heartbeat.h"
#include "platform/process_table.h"

namespace gp {
namespace {

constexpr std::string_view kPrefix = "claim-";
constexpr std::string_view kSuffix = ".lock";
// Ids tried after the asked one is taken, before the window runs unclaimed.
constexpr int kClaimTries = 1000;
// A holder writes its process id right after it took the lock: a start that
// finds the lock held waits this long at most for the id to appear.
constexpr auto kHolderWait = std::chrono::milliseconds(200);
constexpr auto kHolderPoll = std::chrono::milliseconds(10);

struct Claims {
    std::mutex m;
    std::map<int, int> fds;  // id -> the descriptor whose lock holds it
};

Claims& claims() {
    static Claims c;
    return c;
}

struct flock wholeFile(short type) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;  // required by F_OFD_*
    return fl;
}

bool ourRegularFile(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

std::optional<int> idFromClaimName(std::string_view name) {
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    long long v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > kMaxInstanceId) return std::nullopt;
    }
    return static_cast<int>(v);
}

bool processExists(unsigned pid) { return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// An ending window lets its id go once its last thread has ended: a start
// that asked for that id waits this long at most for it.
constexpr auto kEndingWait = std::chrono::seconds(10);

}  // namespace

std::string instanceClaimPath(int id) {
    const std::string dir = runtimeHeartbeatDir();
    if (dir.empty()) return {};
    return dir + "/" + std::string(kPrefix) + std::to_string(id) + std::string(kSuffix);
}

ClaimResult claimInstanceId(int id) {
    if (id < 0 || id > kMaxInstanceId) return ClaimResult::Unavailable;
    Claims& c = claims();
    std::lock_guard<std::mutex> lock(c.m);
    if (c.fds.count(id)) return ClaimResult::Taken;
    const std::string path = instanceClaimPath(id);
    // A refused folder says so once itself.
    if (path.empty() || !ensurePrivateFolder(runtimeHeartbeatDir())) return ClaimResult::Unavailable;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return ClaimResult::Unavailable;
    if (!ourRegularFile(fd)) {
        ::close(fd);
        return ClaimResult::Unavailable;
    }
    struct flock fl = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        const int err = errno;
        ::close(fd);
        return (err == EAGAIN || err == EACCES) ? ClaimResult::Held : ClaimResult::Unavailable;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    c.fds[id] = fd;
    return ClaimResult::Taken;
}

bool instanceIdClaimed(int id) {
    {
        Claims& c = claims();
        std::lock_guard<std::mutex> lock(c.m);
        if (c.fds.count(id)) return true;
    }
    const std::string path = instanceClaimPath(id);
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock fl = wholeFile(F_WRLCK);
    const bool held = ourRegularFile(fd) && ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

unsigned instanceClaimHolder(int id) {
    const std::string path = instanceClaimPath(id);
    if (path.empty()) return 0;
    std::optional<std::string> text = readFile(path, 64);
    if (!text) return 0;
    unsigned long long v = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return static_cast<unsigned>(v);
}

std::set<int> claimedInstanceIds() {
    std::set<int> ids;
    const std::string dir = runtimeHeartbeatDir();
    if (!existingPrivateFolder(dir)) return ids;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return ids;
    while (const dirent* e = ::readdir(d)) {
        if (std::optional<int> id = idFromClaimName(e->d_name); id && instanceIdClaimed(*id)) ids.insert(*id);
    }
    ::closedir(d);
    return ids;
}

bool instanceClaimEnding(int id) {
    const unsigned pid = instanceClaimHolder(id);
    return pid != 0 && proc::mainThreadEnded(pid) && instanceIdClaimed(id);
}

void releaseInstanceClaimsForTest() {
    Claims& c = claims();
    std::lock_guard<std::mutex> lock(c.m);
    for (const auto& [id, fd] : c.fds) ::close(fd);
    c.fds.clear();
}

InstanceChoice chooseInstanceId(int asked) {
    InstanceChoice choice;
    choice.id = asked;
    if (asked < 0) return choice;
    switch (claimInstanceId(asked)) {
    case ClaimResult::Taken: choice.claimed = true; return choice;
    case ClaimResult::Unavailable:
        for (const OtherWindow& w : otherRunningWindows(proc::ownExecutable())) {
            if (w.id != asked) continue;
            choice.moved = true;
            choice.askedBy = w.pid;
            choice.id = nextUnusedInstanceId();
            break;
        }
        return choice;
    case ClaimResult::Held: break;
    }
    // A window that is ending (closed just before this start) still holds
    // the id for a moment: the id is this window's once it has let it go.
    for (const auto until = std::chrono::steady_clock::now() + kEndingWait;
         instanceClaimEnding(asked) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(kHolderPoll);
    if (claimInstanceId(asked) == ClaimResult::Taken) {
        choice.claimed = true;
        return choice;
    }
    choice.moved = true;
    // The holder writes its process id right after its lock; a stale id of
    // an earlier holder names no running process.
    const auto until = std::chrono::steady_clock::now() + kHolderWait;
    for (;;) {
        const unsigned pid = instanceClaimHolder(asked);
        if (pid != 0 && pid != static_cast<unsigned>(::getpid()) && processExists(pid)) {
            choice.askedBy = pid;
            break;
        }
        if (std::chrono::steady_clock::now() >= until || !instanceIdClaimed(asked)) break;
        std::this_thread::sleep_for(kHolderPoll);
    }
    int id = nextUnusedInstanceId();
    for (int tries = 0; tries < kClaimTries; ++tries) {
        if (id != asked) {
            const ClaimResult r = claimInstanceId(id);
            if (r != ClaimResult::Held) {
                choice.id = id;
                choice.claimed = r == ClaimResult::Taken;
                return choice;
            }
        }
        id = id >= kMaxInstanceId ? 100 : id + 1;
    }
    choice.id = id;
    return choice;
}

}  // namespace gp

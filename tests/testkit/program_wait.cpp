/*
 * Waits on programs by sampling /proc for signs that they still work. The public waits differ in
 * their condition and in whether the programs' end is a failure; waitWithLife runs the loop for
 * them. Several times a second it takes one snapshot of all processes, adds up CPU ticks over the
 * process trees and the sizes of the watched files, and compares the sum with the last one. A
 * changed sum restarts the stall clock, while the overall bound runs on regardless.
 */
#include "tests/testkit/program_wait.h"

#include "tests/testkit/testkit.h"

#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace gp::test {

namespace {

using Clock = std::chrono::steady_clock;

struct ProcStat {
    int ppid = 0;
    char state = '?';
    long long ticks = 0;  // its own and its reaped children's, user and system
};

// False when the process is gone or its line cannot be parsed; callers treat both as no such
// process.
bool readStat(int pid, ProcStat& out) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    // Searching from the right finds the end of the name even for one like "a) b": in "7 (a) b) S
    // 1 ..." the state is still read as S.
    const size_t close = line.rfind(')');  // the command name may hold blanks and parentheses
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 1));
    std::string field[15];
    for (std::string& s : field)
        if (!(rest >> s)) return false;
    // After the name: state, ppid, ..., utime (12th), stime, cutime, cstime.
    out.state = field[0][0];
    out.ppid = std::atoi(field[1].c_str());
    out.ticks = 0;
    // Counted from the state as index 0, 11 to 14 are utime, stime, cutime and cstime. With 5, 2,
    // 1 and 0 the process has 8 ticks.
    for (int i = 11; i < 15; ++i) out.ticks += std::atoll(field[i].c_str());
    return true;
}

std::map<int, ProcStat> allProcesses() {
    std::map<int, ProcStat> all;
    DIR* d = ::opendir("/proc");
    if (!d) return all;
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Skips entries that are not wholly a number, such as "self". A process that ends between
        // the listing and readStat is left out as well.
        if (pid <= 0 || *end) continue;
        ProcStat s;
        if (readStat(static_cast<int>(pid), s)) all[static_cast<int>(pid)] = s;
    }
    ::closedir(d);
    return all;
}

// Walks down from `root` one generation at a time by matching parent pids within one snapshot.
// With 10 ticks in the root, 4 in a child and 1 in a grandchild the result is 15; a root not in
// the snapshot gives -1.
long long treeTicks(const std::map<int, ProcStat>& all, int root) {
    const auto it = all.find(root);
    if (it == all.end()) return -1;
    long long sum = it->second.ticks;
    // A tree is small; the scan over all processes per level is cheap enough
    // at the wait's few checks a second.
    std::vector<int> level{root};
    while (!level.empty()) {
        std::vector<int> next;
        for (const auto& [pid, s] : all)
            for (int parent : level)
                if (s.ppid == parent && pid != parent) {
                    sum += s.ticks;
                    next.push_back(pid);
                }
        level = std::move(next);
    }
    return sum;
}

bool running(const std::map<int, ProcStat>& all, int pid) {
    const auto it = all.find(pid);
    return it != all.end() && it->second.state != 'Z' && it->second.state != 'X';
}

// A file that does not exist yet counts as 0, so its first bytes show as growth.
long long fileSizes(const std::vector<std::string>& files) {
    long long sum = 0;
    for (const std::string& f : files) {
        std::error_code ec;
        const auto n = std::filesystem::file_size(f, ec);
        if (!ec) sum += static_cast<long long>(n);
    }
    return sum;
}

std::string secondsOf(Clock::duration d) {
    std::ostringstream s;
    s.precision(1);
    s << std::fixed << std::chrono::duration<double>(d).count() << " s";
    return s.str();
}

// The wait loop: `done` is checked every few ms (less often when the check is
// heavy, see pollPause), the programs' signs of life four times a second.
::testing::AssertionResult waitWithLife(const std::vector<int>& pids, const std::function<bool()>& done,
                                        const ProgramWait& limits, bool endIsFailure) {
    const auto start = Clock::now();
    // Setting the last look a second back makes the first pass sample at once.
    auto lastLife = start, lastLook = start - std::chrono::seconds(1);
    long long lastSign = -2;
    for (;;) {
        const auto checked = Clock::now();
        if (done()) return ::testing::AssertionSuccess();
        const auto now = Clock::now();
        const auto pause = pollPause(now - checked, std::chrono::milliseconds(5));
        if (now - lastLook >= std::chrono::milliseconds(250)) {
            lastLook = now;
            const std::map<int, ProcStat> all = allProcesses();
            // What the test started besides (its X server, other programs)
            // counts too: a window waits on its X server, which a loaded
            // machine starves as well.
            const auto self = all.find(static_cast<int>(::getpid()));
            // The test's own ticks are taken off, or its polling alone would pass for life. With
            // 50 of its own, 30 in an X server and 20 in the watched program this gives 50, plus
            // file sizes.
            long long sign = fileSizes(limits.files) + treeTicks(all, static_cast<int>(::getpid())) -
                             (self == all.end() ? 0 : self->second.ticks);
            bool anyRunning = false;
            for (int pid : pids) {
                // The 1 offsets the -1 of a missing process, so a vanished one adds 0 and one with
                // 20 ticks adds 21. A watched child of the test is counted in `sign` twice, which
                // does no harm: only a change matters.
                sign += treeTicks(all, pid) + 1;
                anyRunning = anyRunning || running(all, pid);
            }
            // A smaller sum is life too, as when a process leaves the tree.
            if (sign != lastSign) lastLife = now;
            lastSign = sign;
            // The condition is checked again because a program may fulfil it and end between the
            // first check and the snapshot.
            if (endIsFailure && !anyRunning && !done())
                return ::testing::AssertionFailure() << "the program ended after " << secondsOf(now - start);
            if (now - lastLife >= limits.stall)
                return ::testing::AssertionFailure() << "the program showed no sign of life for "
                                                     << secondsOf(now - lastLife) << " (waited "
                                                     << secondsOf(now - start) << ")";
            if (now - start >= limits.bound)
                return ::testing::AssertionFailure() << "not within " << secondsOf(now - start)
                                                     << " of the program working";
        }
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace

std::string readWhileWorking(int pid, int fd, bool toNewline) {
    std::string out;
    bool done = false;
    (void)waitOnProgram(pid, [&] {
        // The poll does not block, so the stall and bound checks keep running while the pipe is
        // quiet.
        pollfd p{fd, POLLIN, 0};
        while (!done && ::poll(&p, 1, 0) > 0) {
            char buf[4096];
            // One byte at a time up to the newline leaves what follows in the pipe for a later
            // read.
            const ssize_t n = ::read(fd, buf, toNewline ? 1 : sizeof buf);
            // End of file and a read error both finish the wait; the text so far is returned.
            if (n <= 0) {
                done = true;
            } else {
                out.append(buf, static_cast<size_t>(n));
                done = toNewline && buf[0] == '\n';
            }
        }
        return done;
    });
    return out;
}

std::vector<std::string> errorLogsIn(const std::string& profileFolder) {
    std::vector<std::string> logs;
    std::error_code ec;
    // Lists the logs present now; a missing folder gives an empty list.
    for (const auto& e : std::filesystem::directory_iterator(profileFolder, ec))
        if (e.path().filename().string().rfind("gaugepost-error", 0) == 0) logs.push_back(e.path().string());
    return logs;
}

long long treeCpuTicks(int pid) { return treeTicks(allProcesses(), pid); }

::testing::AssertionResult waitOnPrograms(const std::vector<int>& pids, const std::function<bool()>& cond,
                                          const ProgramWait& limits) {
    return waitWithLife(pids, cond, limits, true);
}

::testing::AssertionResult waitForEnd(const std::vector<int>& pids, const ProgramWait& limits) {
    const auto ended = [&] {
        for (int pid : pids) {
            ProcStat s;
            // A process that cannot be read counts as ended. Zombies are left uncollected, so
            // their parent can still fetch the status.
            if (readStat(pid, s) && s.state != 'Z' && s.state != 'X') return false;
        }
        return true;
    };
    return waitWithLife(pids, ended, limits, false);
}

::testing::AssertionResult collectChild(int pid, int* status, const ProgramWait& limits) {
    bool ours = true;
    ::testing::AssertionResult collected = waitWithLife(
        {pid},
        [&] {
            int st = 0;
            const pid_t r = ::waitpid(pid, &st, WNOHANG);
            if (r == pid && status) *status = st;
            // A result of 0 means still running and EINTR means try again; any other error ends
            // the wait at once, since waiting longer would not make `pid` our child. The check
            // after the loop then turns that success into a failure.
            ours = r >= 0 || errno == EINTR;
            return r == pid || !ours;
        },
        limits, false);
    if (!ours) return ::testing::AssertionFailure() << "process " << pid << " is no child to collect";
    return collected;
}

}  // namespace gp::test

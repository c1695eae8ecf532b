/*
 * Starts child programs through a launcher and keeps their process groups in a fixed table, so
 * that an exit handler and the fatal signal handlers can kill them when no destructor runs. A
 * Child enters its group after the spawn; waitEnd and end collect the process first, then take the
 * group out of the table and kill what is left of it. The table is shared by the whole process and
 * changed only by atomic operations, since a signal handler may read it at any moment.
 */
#include "tests/testkit/child/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace gp::test {
namespace {

// The process groups to kill; 0 is a free slot. Read from signal handlers.
std::array<std::atomic<int>, 64> g_groups{};

// The exchange empties the slot as it reads it, so two sweeps cannot both take one entry. Only
// values above 1 are negated: kill(-1) would signal every process it may, and kill(0) the test's
// own group.
void killAll() {
    for (auto& g : g_groups)
        if (const int pgid = g.exchange(0); pgid > 1) ::kill(-pgid, SIGKILL);
}

constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT};
std::array<struct sigaction, kFatalSignals.size()> g_previous{};

void onFatal(int sig, siginfo_t* info, void* context) {
    killAll();
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] != sig) continue;
        const struct sigaction& old = g_previous[i];
        if (old.sa_flags & SA_SIGINFO) {
            old.sa_sigaction(sig, info, context);
            return;
        }
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
            old.sa_handler(sig);
            return;
        }
        ::sigaction(sig, &old, nullptr);
        ::raise(sig);
        return;
    }
}

void installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(killAll);
        for (size_t i = 0; i < kFatalSignals.size(); ++i) {
            struct sigaction sa {};
            sa.sa_sigaction = onFatal;
            // RESETHAND drops this handler on entry, so a second fault during the sweep does not
            // re-enter it; NODEFER leaves the signal unblocked, so the raise in onFatal takes
            // effect at once.
            sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
            sigemptyset(&sa.sa_mask);
            ::sigaction(kFatalSignals[i], &sa, &g_previous[i]);
        }
    });
}

void remove(int pgid) {
    for (auto& g : g_groups) {
        // A failed exchange overwrites `want` with the slot's value, so it is set afresh for each
        // slot.
        int want = pgid;
        if (g.compare_exchange_strong(want, 0)) return;
    }
}

}  // namespace

void watchGroup(int pgid) {
    if (pgid <= 1) return;
    installOnce();
    for (auto& g : g_groups) {
        int free = 0;
        if (g.compare_exchange_strong(free, pgid)) return;
    }
}

void endGroup(int pgid) {
    if (pgid <= 1) return;
    remove(pgid);
    gp::proc::killGroup(pgid);
}

Child::Child(const std::vector<std::string>& argv, const gp::proc::SpawnOptions& options) {
    // The launcher compares this pid with its parent's, then replaces itself by argv[0] under the
    // same process id. It uses execv, which does not search PATH, so argv[0] must be a path.
    std::vector<std::string> launched{GP_END_WITH_PARENT, std::to_string(::getpid())};
    launched.insert(launched.end(), argv.begin(), argv.end());
    gp::proc::SpawnOptions o = options;
    o.newSession = true;  // a group of its own, killed with it
    installOnce();
    const gp::proc::Spawned child = gp::proc::spawn(launched, o);
    pid_ = child.pid;
    error_ = child.error;
    // The new session makes the child's pid its group id too, so one number serves for both.
    if (child) watchGroup(pid_);
}

::testing::AssertionResult Child::waitEnd(int* status, const ProgramWait& limits) {
    if (pid_ <= 0) return ::testing::AssertionFailure() << "the child was not started or is collected";
    ::testing::AssertionResult collected = collectChild(pid_, status, limits);
    // On a failed wait pid_ stays set, so the destructor can still end the child.
    if (!collected) return collected;
    endGroup(pid_);
    pid_ = -1;
    return collected;
}

::testing::AssertionResult exitedWithCode0(int status) {
    if (WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the program ended by signal " << WTERMSIG(status);
    if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "the program ended with status " << status;
    if (WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the program exited with code " << WEXITSTATUS(status);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult endTogether(const std::vector<int>& pids, const ProgramWait& limits) {
    // Zero or a negative number would address a whole group instead of one process.
    for (int pid : pids)
        if (pid > 0) ::kill(pid, SIGTERM);
    return waitForEnd(pids, limits);
}

::testing::AssertionResult endChildren(const std::vector<Child*>& children, const ProgramWait& limits) {
    std::vector<int> pids;
    for (const Child* c : children)
        if (c->pid() > 0) pids.push_back(c->pid());
    ::testing::AssertionResult ended = endTogether(pids, limits);
    // Runs even when the wait failed: it collects those that ended and, with no grace left, kills
    // the others.
    for (Child* c : children) c->end(0);
    return ended;
}

void Child::end(int graceMs) {
    if (pid_ <= 0) return;
    gp::proc::terminate(pid_, graceMs);
    endGroup(pid_);
    pid_ = -1;
}

}  // namespace gp::test

#pragma once
// Waits on whole programs by their progress, not by an idle machine's clock.
//
// A loaded machine runs a program ten times slower than an idle one, so a
// fixed deadline fails a program that is working. These waits follow the
// program instead: a wait fails when the programs watched show no sign of
// life for `stall` (no CPU time used by any process of their trees or by
// the other processes the test started, such as its X server, none of the
// watched files grown), when all of them have ended, or after `bound` in
// all. A working but slow program is waited for; a stuck one fails within
// `stall`. The result says which, for the failure message.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace gp::test {

struct ProgramWait {
    // No sign of life for this long: the programs are stuck. A window on a
    // loaded two-core machine was seen to wait over 30 s on its X server and
    // GL driver without using a tick of CPU.
    std::chrono::milliseconds stall = std::chrono::seconds(120);
    // The wait's bound in all, however busy the programs are.
    std::chrono::milliseconds bound = std::chrono::seconds(240);
    // Files whose growth counts as life too (a log, a simulator's record).
    std::vector<std::string> files;
};

// Waits until `cond` holds while the programs `pids` (and their children)
// make progress.
::testing::AssertionResult waitOnPrograms(const std::vector<int>& pids, const std::function<bool()>& cond,
                                          const ProgramWait& limits = {});
inline ::testing::AssertionResult waitOnProgram(int pid, const std::function<bool()>& cond,
                                                const ProgramWait& limits = {}) {
    return waitOnPrograms({pid}, cond, limits);
}

// Waits until every process of `pids` has ended (is gone or a zombie), under
// the same rules: a program still shutting down is waited for.
::testing::AssertionResult waitForEnd(const std::vector<int>& pids, const ProgramWait& limits = {});

// Waits, under the same rules, until our child `pid` can be collected, and
// collects it (its wait status in `status`). Its main thread shows it ended
// while its other threads may still be ending: only then can it be.
::testing::AssertionResult collectChild(int pid, int* status = nullptr, const ProgramWait& limits = {});

// Reads `fd` (a pipe from the program `pid`) while the program works: up to
// and with its first newline with `toNewline`, else to its end. What came
// so far when the program stalls or ends first.
std::string readWhileWorking(int pid, int fd, bool toNewline);

// The error logs of the program's windows in `profileFolder`
// (gaugepost-error*.log), for ProgramWait::files.
std::vector<std::string> errorLogsIn(const std::string& profileFolder);

// CPU time (clock ticks) used so far by `pid` and every process below it;
// -1 when `pid` is gone.
long long treeCpuTicks(int pid);

}  // namespace gp::test

#pragma once
// Child programs of a test that end with the test whatever way it ends.
//
// A Child starts the program (gp::proc::spawn, in a session and so a
// process group of its own) through a launcher that gives it the kernel's
// parent-death signal: when the test process dies, even by SIGKILL (ctest's
// time-out), the child is killed. The child's group is also killed when the
// test ends it or the Child goes (a fixture's teardown, an assertion that
// leaves the test early), at
// exit (Xlib's fatal I/O handler calls exit) and on a fatal signal of the
// test process (the handler runs the one it replaced afterwards). So no
// child keeps running, or holds ctest's output pipe, after its test.
//
// The parent-death signal follows the thread that started the child: start
// children from the test's own thread.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/testkit/program_wait.h"

namespace gp::test {

class Child {
public:
    Child(const std::vector<std::string>& argv, const gp::proc::SpawnOptions& options = {});
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    explicit operator bool() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // errno-style code of a failed start.
    int error() const { return error_; }
    // Waits while the child works (waitOnProgram) until `cond` holds.
    ::testing::AssertionResult waitOn(const std::function<bool()>& cond, const ProgramWait& limits = {}) const {
        return waitOnProgram(pid_, cond, limits);
    }
    // Waits while the child works (collectChild) until it ends by itself,
    // and collects it (its wait status in `status`); what is left of its
    // group is killed.
    ::testing::AssertionResult waitEnd(int* status = nullptr, const ProgramWait& limits = {});
    // SIGTERM, SIGKILL after `graceMs`, the exit collected, then whatever is
    // left in its process group killed.
    void end(int graceMs = 5000);

private:
    int pid_ = -1;
    int error_ = 0;
};

// Holds when the wait status `status` is an exit with code 0, else says
// how the program ended.
::testing::AssertionResult exitedWithCode0(int status);

// Ends programs together rather than one after another: SIGTERM to each of
// `pids`, then a wait while they shut down (waitForEnd). The caller kills
// what is left (Child::end, endGroup); the result says whether all ended by
// themselves.
::testing::AssertionResult endTogether(const std::vector<int>& pids, const ProgramWait& limits = {});
// The same for children, whose groups are ended after (Child::end).
::testing::AssertionResult endChildren(const std::vector<Child*>& children, const ProgramWait& limits = {});

// A process group the test did not start (a program's own child in a
// session of its own), killed with the test's children; endGroup kills it
// now.
void watchGroup(int pgid);
void endGroup(int pgid);

}  // namespace gp::test

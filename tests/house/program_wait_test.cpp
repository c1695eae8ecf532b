// The whole-program waits of the test kit: a program that works is waited
// for past an idle machine's deadline, one that shows no sign of life fails
// within the stall time, one that ends fails at once, and ends are waited
// for together.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/testkit/child/child_process.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

namespace {

using namespace std::chrono_literals;

gp::test::Child shell(const std::string& script) { return gp::test::Child({"/bin/sh", "-c", script}); }

TEST(ProgramWait, AWorkingProgramIsWaitedForUntilItsConditionHolds) {
    // Busy for 12 s, then it writes the file the test waits for: its stall
    // time is 4 s, yet the wait holds because the program keeps using CPU
    // (a loaded machine may leave it a second or two without a tick).
    gp::test::TempDir dir;
    const std::string done = dir.file("done");
    gp::test::Child busy = shell("end=$(($(date +%s) + 12)); while [ $(date +%s) -lt $end ]; do :; done; : > " + done +
                                 "; sleep 30");
    ASSERT_TRUE(busy);
    const auto r = gp::test::waitOnProgram(
        busy.pid(), [&] { return std::filesystem::exists(done); }, {.stall = 4s, .bound = 60s});
    EXPECT_TRUE(r);
}

TEST(ProgramWait, AProgramWithoutSignOfLifeFailsWithinItsStallTime) {
    // The program outlives the bound: only the stall can end the wait.
    gp::test::Child idle = shell("sleep 3600");
    ASSERT_TRUE(idle);
    const auto r = gp::test::waitOnProgram(idle.pid(), [] { return false; }, {.stall = 1500ms, .bound = 3600s});
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("no sign of life"), std::string::npos) << r.message();
}

TEST(ProgramWait, AConditionThatHoldsEndsTheWaitAtItsFirstCheck) {
    gp::test::Child idle = shell("sleep 3600");
    ASSERT_TRUE(idle);
    int checks = 0;
    EXPECT_TRUE(gp::test::waitOnProgram(idle.pid(), [&] { return ++checks > 0; }, {.stall = 3600s, .bound = 3600s}));
    EXPECT_EQ(checks, 1);
}

TEST(ProgramWait, AWatchedFileThatGrowsIsLife) {
    gp::test::TempDir dir;
    const std::string log = dir.file("log");
    gp::test::Child writer = shell("i=0; while [ $i -lt 8 ]; do echo line >> " + log + "; sleep 0.5; i=$((i+1)); done; sleep 3600");
    ASSERT_TRUE(writer);
    // The file grows for 4 s, beyond the 1.5 s stall time; the wait fails
    // only once the writing stops: all eight lines are in.
    const auto r = gp::test::waitOnProgram(writer.pid(), [] { return false; },
                                           {.stall = 1500ms, .bound = 3600s, .files = {log}});
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("no sign of life"), std::string::npos) << r.message();
    const std::string written = gp::test::readText(log);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 8) << r.message();
}

TEST(ProgramWait, AProgramThatEndsFailsAtOnce) {
    // An hour's stall and bound: only the end can end the wait.
    gp::test::Child quick = shell("exit 0");
    ASSERT_TRUE(quick);
    const auto r = gp::test::waitOnProgram(quick.pid(), [] { return false; }, {.stall = 3600s, .bound = 3600s});
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("ended"), std::string::npos) << r.message();
}

TEST(ProgramWait, EndsAreWaitedForTogether) {
    // Three programs that take 2 s each to end after SIGTERM end within one
    // wait, not one after another's.
    std::vector<std::unique_ptr<gp::test::Child>> slow;
    std::vector<int> pids;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<gp::test::Child>(
            std::vector<std::string>{"/bin/sh", "-c", "trap 'sleep 2; exit 0' TERM; while :; do sleep 0.1; done"}));
        ASSERT_TRUE(*slow.back());
        pids.push_back(slow.back()->pid());
    }
    std::this_thread::sleep_for(300ms);  // the traps set
    for (int pid : pids) ::kill(pid, SIGTERM);
    EXPECT_TRUE(gp::test::waitForEnd(pids, {.stall = 30s, .bound = 60s}));
}

TEST(ProgramWait, ChildrenEndedTogetherAreGivenTheirShutdown) {
    // Each ends after SIGTERM only once all three have had theirs: they end
    // by themselves only if they are ended together, not one after another,
    // and are collected.
    gp::test::TempDir dir;
    std::vector<std::unique_ptr<gp::test::Child>> slow;
    std::vector<gp::test::Child*> children;
    for (int i = 0; i < 3; ++i) {
        const std::string mark = dir.file("term" + std::to_string(i));
        const std::string all = dir.file("term0") + " " + dir.file("term1") + " " + dir.file("term2");
        slow.push_back(std::make_unique<gp::test::Child>(std::vector<std::string>{
            "/bin/sh", "-c",
            "trap ': > " + mark + "; until ls " + all + " >/dev/null 2>&1; do sleep 0.05; done; exit 0' TERM; "
            "while :; do sleep 0.1; done"}));
        ASSERT_TRUE(*slow.back());
        children.push_back(slow.back().get());
    }
    std::this_thread::sleep_for(300ms);  // the traps set
    EXPECT_TRUE(gp::test::endChildren(children, {.stall = 30s, .bound = 60s}));
    for (const auto& c : slow) EXPECT_FALSE(*c) << "not collected";
}

TEST(ProgramWait, AChildThatIgnoresSigtermIsKilledAfterTheWait) {
    gp::test::Child stubborn = shell("trap '' TERM; sleep 60");
    ASSERT_TRUE(stubborn);
    std::this_thread::sleep_for(300ms);  // the trap set
    const int pid = stubborn.pid();
    const auto r = gp::test::endChildren({&stubborn}, {.stall = 1500ms, .bound = 60s});
    EXPECT_FALSE(r);
    EXPECT_FALSE(stubborn);
    EXPECT_FALSE(gp::proc::isRunning(pid));
}

TEST(ProgramWait, AChildsOwnEndIsWaitedForAndCollected) {
    gp::test::Child slow = shell("sleep 2; exit 3");
    ASSERT_TRUE(slow);
    int status = -1;
    EXPECT_TRUE(slow.waitEnd(&status, {.stall = 30s, .bound = 60s}));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_FALSE(slow);
}

}  // namespace

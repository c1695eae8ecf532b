// gaugepost-sim as a child process: it prints a port, and the serial worker
// identifies the instrument behind it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "acquisition/serial_thread.h"
#include "common/log.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

// posix_spawn takes the environment as an argument; passing this one gives the simulator the
// test's own variables.
extern char** environ;

namespace {

// The child with its standard output on a pipe; killed and reaped at the end.
struct SimProcess {
    pid_t pid = -1;
    int out = -1;

    explicit SimProcess(const std::string& kind) {
        int fds[2];
        // Both pipe ends close on exec, but the copy made onto standard output does not carry that
        // flag. The parent closes its own write end after the spawn, so a read meets end of file
        // once the child side is closed, instead of waiting on a writer held here.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
        std::string bin = GP_SIM_BINARY;
        char* argv[] = {bin.data(), const_cast<char*>(kind.c_str()), nullptr};
        // A failed posix_spawn returns an error number and leaves the pid unspecified; -1 keeps
        // the destructor from signalling it.
        if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        out = fds[0];
    }
    ~SimProcess() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int st;
            ::waitpid(pid, &st, 0);
        }
        if (out >= 0) ::close(out);
    }
    // The first line the child prints, waited for while the child works;
    // empty when it ends or stalls first.
    std::string firstLine() {
        std::string line = gp::test::readWhileWorking(pid, out, true);
        // A line cut off before its newline counts as none, so half a port name is not returned.
        if (line.empty() || line.back() != '\n') return {};
        line.pop_back();
        return line;
    }
};

}  // namespace

TEST(SimCli, PrintsAPortTheWorkerIdentifies) {
    struct Case {
        const char* kind;
        const char* type;
    };
    for (const Case& c : {Case{"xdm", "(type: Multimeter)"}, Case{"psu-meter", "(type: PSU+Meter)"}}) {
        SimProcess sim(c.kind);
        ASSERT_GT(sim.pid, 0);
        const std::string port = sim.firstLine();
        ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;

        // Capturing starts before the worker does, so an identification logged right after the
        // start is not missed. `sim` is declared first and so destroyed last: the simulator
        // outlives the worker that talks to it.
        gp::log::Capture capture;
        MeterState state;
        MeasurementQueue queue;
        SerialThread serial(state, queue);
        ASSERT_TRUE(serial.start(port, 115200));
        EXPECT_TRUE(gp::test::waitUntil([&] { return capture.contains(c.type); }))
            << c.kind;
        serial.stop();
    }
}

TEST(SimCli, UnknownKindIsAUsageError) {
    SimProcess sim("no-such-instrument");
    ASSERT_GT(sim.pid, 0);
    int st = 0;
    ASSERT_EQ(::waitpid(sim.pid, &st, 0), sim.pid);
    // The child is collected; with its pid kept, the destructor would signal and wait for a number
    // that may already belong to another process.
    sim.pid = -1;
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2);
}

TEST(SimCli, HelpListsTheKindsOnStandardOutputAndSucceeds) {
    for (const char* word : {"--help", "-h"}) {
        SCOPED_TRACE(word);
        SimProcess sim(word);
        ASSERT_GT(sim.pid, 0);
        EXPECT_EQ(sim.firstLine().rfind("usage: gaugepost-sim [xdm|", 0), 0u);
        int st = 0;
        ASSERT_EQ(::waitpid(sim.pid, &st, 0), sim.pid);
        sim.pid = -1;
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 0);
    }
}

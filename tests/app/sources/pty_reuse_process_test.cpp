// gaugepost as a real child process on `gaugepost-sim xdm`'s pseudo-terminal,
// as the README shows. The simulator ends, and a new pair takes its number
// with a reader on its master (a new terminal tab, before its shell starts);
// then a session takes that pair as its terminal. The window writes nothing
// to it and changes none of its line settings, from its first reconnect tick
// on; it says in its log why it does not open it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tests/app/private_display.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/held_terminals.h"
#include "tests/testkit/testkit.h"

const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "Voltmirror - By Lumenrook";
// Reconnect ticks come every 500 ms while no worker runs: this is several.
constexpr auto kWatched = 4s;

// A pseudo-terminal pair this test holds the master of.
struct Pair {
    int master = -1;
    std::string slave;
    Pair() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        char name[64];
        if (::ptsname_r(master, name, sizeof name) == 0) slave = name;
    }
    ~Pair() {
        if (master >= 0) ::close(master);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    // Bytes the other end has written, drained.
    size_t drain() const {
        size_t n = 0;
        char buf[512];
        for (ssize_t r; (r = ::read(master, buf, sizeof buf)) > 0;) n += static_cast<size_t>(r);
        return n;
    }
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// Makes pairs until one has the slave `path`; the others stay made meanwhile
// (numbers go lowest first). Null when another process took the number.
std::unique_ptr<Pair> pairAt(const std::string& path, std::vector<std::unique_ptr<Pair>>& spare) {
    for (int i = 0; i < 256; ++i) {
        auto p = std::make_unique<Pair>();
        if (p->slave.empty()) return nullptr;
        if (p->slave == path) return p;
        spare.push_back(std::move(p));
    }
    return nullptr;
}

// A session leader with `slave` as its controlling terminal, as a shell in a
// new terminal tab; killed and reaped at the end.
struct Session {
    pid_t pid = -1;
    explicit Session(const std::string& slave) {
        pid = ::fork();
        if (pid == 0) {
            ::setsid();
            const int fd = ::open(slave.c_str(), O_RDWR);  // a session leader's first tty: its terminal
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(1);
            for (;;) ::pause();
        }
    }
    ~Session() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool controls(const std::string& slave) const {
        const std::string tty = gp::test::readText("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = tty.rfind(')');
        if (close == std::string::npos) return false;
        unsigned long nr = 0;
        char state = 0;
        int ppid = 0, pgrp = 0, sid = 0;
        if (std::sscanf(tty.c_str() + close + 1, " %c %d %d %d %lu", &state, &ppid, &pgrp, &sid, &nr) != 5) return false;
        struct stat st{};
        return nr != 0 && ::stat(slave.c_str(), &st) == 0 && nr == st.st_rdev;
    }
};

TEST(PtyReuseProcess, ANewPairOnTheSimulatorsNumberIsNeverTouched) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    ASSERT_EQ(x.findWindow(kTitle), 0u) << "another window of the program is open";
    gp::test::TempDir home;
    fs::create_directories(home.file("run"));
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    gp::test::ScopedEnv runtime("XDG_RUNTIME_DIR", home.file("run"));
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
    gp::test::ScopedEnv ini("GAUGEPOST_Q7GUI_INI", home.file("Q7GUI.ini"));
    const std::string log = home.file("gaugepost-error.log");

    // The simulator in a process of its own; it prints its port.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    gp::proc::SpawnOptions simOpts;
    simOpts.outputFd = out[1];
    auto sim = std::make_unique<gp::test::Child>(std::vector<std::string>{GP_SIM_BINARY, "xdm"}, simOpts);
    ::close(out[1]);
    ASSERT_TRUE(*sim);
    std::string port = gp::test::readWhileWorking(sim->pid(), out[0], true);
    ::close(out[0]);
    ASSERT_FALSE(port.empty());
    port.pop_back();
    ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;

    gp::proc::SpawnOptions opts;
    opts.workingFolder = home.path();
    gp::test::Child window({GP_GAUGEPOST_EXE, "--port", port}, opts);
    ASSERT_TRUE(window);
    const gp::test::ProgramWait life{.files = {log}};
    unsigned long win = 0;
    ASSERT_TRUE(window.waitOn([&] { return (win = x.findWindow(kTitle)) != 0; }, life));
    ASSERT_TRUE(window.waitOn([&] { return x.title(win).find("XDM1041") != std::string::npos; }, life))
        << x.title(win);

    // The simulator ends; once the window has let go of the slave its number
    // is free, and the next pair made takes it.
    sim.reset();
    ASSERT_TRUE(window.waitOn([&] { return !gp::test::terminalsOf(window.pid()).count(port); }, life));
    std::vector<std::unique_ptr<Pair>> spare;
    const std::unique_ptr<Pair> reused = pairAt(port, spare);
    if (!reused) GTEST_SKIP() << "another process took " << port << " first";
    termios before{};
    ASSERT_EQ(::tcgetattr(reused->master, &before), 0);

    // The window sees the node again and refuses it at every tick.
    EXPECT_TRUE(window.waitOn([&] {
        return gp::test::readText(log).find("Not opening " + port + ": it is a new pseudo-terminal") !=
               std::string::npos;
    }, life)) << gp::test::readText(log);
    size_t written = 0;
    const auto watch = [&] {
        const auto end = std::chrono::steady_clock::now() + kWatched;
        while (std::chrono::steady_clock::now() < end) {
            written += reused->drain();
            EXPECT_FALSE(gp::test::terminalsOf(window.pid()).count(port));
            std::this_thread::sleep_for(50ms);
        }
        written += reused->drain();
    };
    watch();
    EXPECT_EQ(written, 0u);
    termios after{};
    ASSERT_EQ(::tcgetattr(reused->master, &after), 0);
    EXPECT_TRUE(sameSettings(before, after));

    // A shell takes the pair as its terminal: still nothing reaches it.
    Session shell(port);
    ASSERT_GT(shell.pid, 0);
    ASSERT_TRUE(window.waitOn([&] { return shell.controls(port); }, life));
    ASSERT_EQ(::tcgetattr(reused->master, &before), 0);
    EXPECT_TRUE(window.waitOn([&] {
        return gp::test::readText(log).find("Not opening " + port + ": it is a terminal in use") != std::string::npos;
    }, life)) << gp::test::readText(log);
    watch();
    EXPECT_EQ(written, 0u);
    ASSERT_EQ(::tcgetattr(reused->master, &after), 0);
    EXPECT_TRUE(sameSettings(before, after));

    ASSERT_TRUE(x.requestClose(win));
    int status = -1;
    ASSERT_TRUE(window.waitEnd(&status, life));
    EXPECT_TRUE(gp::test::exitedWithCode0(status));
}

}  // namespace

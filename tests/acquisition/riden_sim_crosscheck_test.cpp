// The simulated Riden supply checked by an independent Modbus master
// (mbpoll): it must read the same registers the serial worker reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/riden_psu_sim.h"

namespace {

const char* kMbpoll = "/usr/bin/mbpoll";

// Runs argv (no shell) and returns its standard output.
std::string runCapture(const std::vector<std::string>& argv, int& status) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, &status, 0);
    return text;
}

// "[12]: \t1175" lines into register -> value.
std::map<int, int> registersFrom(const std::string& text) {
    std::map<int, int> regs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        int reg = 0, value = 0;
        if (std::sscanf(line.c_str(), "[%d]: %d", &reg, &value) == 2) regs[reg] = value;
    }
    return regs;
}

std::map<int, int> mbpollRead(const std::string& port, int start, int count) {
    int status = 0;
    const std::string text = runCapture({kMbpoll, "-m", "rtu", "-a", "1", "-b", "115200", "-P", "none", "-0",
                                         "-r", std::to_string(start), "-c", std::to_string(count), "-1", "-o",
                                         "1", port},
                                        status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return registersFrom(text);
}

}  // namespace

TEST(RidenSimCrossCheck, IndependentMasterReadsTheWorkersRegisters) {
    if (::access(kMbpoll, X_OK) != 0) GTEST_SKIP() << "mbpoll is not installed";
    gp::sim::RidenPsuSim sim({});
    sim.setProtection(gp::sim::RidenPsuSim::Protection::OverTemperature);
    sim.setRegister(41, 4242);

    // The identification read (0-3) and the poll read (4-41).
    auto id = mbpollRead(sim.slavePath(), 0, 4);
    ASSERT_EQ(id.size(), 4u);
    EXPECT_EQ(id[0], 60062);
    EXPECT_EQ(id[1], 0);
    EXPECT_EQ(id[2], 12345);
    EXPECT_EQ(id[3], 136);

    auto poll = mbpollRead(sim.slavePath(), 4, 38);
    ASSERT_EQ(poll.size(), 38u);
    for (int r = 4; r <= 41; ++r) EXPECT_EQ(poll[r], sim.reg(static_cast<uint16_t>(r))) << "register " << r;
    EXPECT_EQ(poll[16], 3);
    EXPECT_EQ(poll[41], 4242);
    EXPECT_EQ(sim.reads(), 2);
}

// An RD6012P reports its current range in register 20 and counts its current
// in the range's steps: mA in the 12 A range, 0.1 mA in the 6 A range.
TEST(RidenSimCrossCheck, Rd6012pRangeInRegister20) {
    if (::access(kMbpoll, X_OK) != 0) GTEST_SKIP() << "mbpoll is not installed";
    gp::sim::RidenPsuSim::Config cfg;
    cfg.model = 60125;
    cfg.currentRange = 1;
    gp::sim::RidenPsuSim sim(cfg);
    auto poll = mbpollRead(sim.slavePath(), 4, 38);
    EXPECT_EQ(poll[20], 1);
    EXPECT_EQ(poll[10], 11990);  // 11.99 V in mV
    EXPECT_EQ(poll[11], 980);    // 0.98 A in mA
    sim.setCurrentRange(0);
    poll = mbpollRead(sim.slavePath(), 4, 38);
    EXPECT_EQ(poll[20], 0);
    EXPECT_EQ(poll[11], 9800);
    EXPECT_EQ(poll[9], 15000);  // the 1.50 A set point
}

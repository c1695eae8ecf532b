// Why a port did not open: the log lines with the system's reason and, for a
// permission error, what gives access; and the record of refused ports the
// window shows. The refused open runs for real on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "acquisition/serial_access.h"
#include "acquisition/serial_thread.h"
#include "common/log.h"

namespace serial = gp::serial;

namespace {

const std::string kHint =
    "  No permission for /dev/ttyUSB7: serial ports need your user in the dialout group (sudo usermod -aG dialout "
    "$USER, then log in again); USB and HID instruments need the udev rules (see the README)";

}  // namespace

TEST(SerialAccess, EachReasonIsNamedAndOnlyPermissionAddsTheFix) {
    struct Case {
        int err;
        std::vector<std::string> lines;
    } const cases[] = {
        {ENOENT, {"Failed to open ttyUSB7 (error 2: No such file or directory)"}},
        {EBUSY, {"Failed to open ttyUSB7 (error 16: Device or resource busy)"}},
        {EIO, {"Failed to open ttyUSB7 (error 5: Input/output error)"}},
        {EACCES, {"Failed to open ttyUSB7 (error 13: Permission denied)", kHint}},
        {EPERM, {"Failed to open ttyUSB7 (error 1: Operation not permitted)", kHint}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(serial::openFailureLines("ttyUSB7", c.err), c.lines);
    }
}

// What gives access follows the node: its group where the group may read
// and write it, else only its owner may open it.
TEST(SerialAccess, TheFixFollowsTheNodesGroupAndMode) {
    EXPECT_EQ(serial::accessFixFor("root", "dialout", 020660), "add your user to the dialout group");
    EXPECT_EQ(serial::accessFixFor("root", "uucp", 020660), "add your user to the uucp group");
    EXPECT_EQ(serial::accessFixFor("root", "root", 020600), "only root may open it (mode 0600)");
    EXPECT_EQ(serial::accessFixFor("root", "dialout", 020640), "only root may open it (mode 0640)");
    EXPECT_EQ(serial::accessFixFor("1000", "", 020660), "only 1000 may open it (mode 0660)");
    // A node that cannot be read keeps the dialout group's advice.
    EXPECT_EQ(serial::accessFix("/dev/no-such-node"), "add your user to the dialout group");
}

TEST(SerialAccess, APortIsRecordedAsRefusedUntilItOpensOrFailsOtherwise) {
    serial::noteOpenResult("ttyUSB1", EACCES);
    serial::noteOpenResult("/dev/ttyACM0", EPERM);
    serial::noteOpenResult("/dev/ttyUSB9", ENOENT);
    EXPECT_EQ(serial::deniedPorts(), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB1"}));
    serial::noteOpenResult("/dev/ttyUSB1", 0);
    serial::noteOpenResult("ttyACM0", ENOENT);
    EXPECT_TRUE(serial::deniedPorts().empty());
}

// A port another program holds (its exclusive mode or lock: EBUSY) is
// recorded as busy until an open ends otherwise.
TEST(SerialAccess, APortIsRecordedAsBusyUntilItOpensOrFailsOtherwise) {
    serial::noteOpenResult("ttyUSB2", EBUSY);
    serial::noteOpenResult("/dev/ttyUSB3", EACCES);
    EXPECT_EQ(serial::busyPorts(), std::vector<std::string>{"/dev/ttyUSB2"});
    serial::noteOpenResult("/dev/ttyUSB2", 0);
    serial::noteOpenResult("/dev/ttyUSB3", 0);
    EXPECT_TRUE(serial::busyPorts().empty());
    EXPECT_TRUE(serial::deniedPorts().empty());
}

// A pseudo-terminal's device as another user sees it: the worker's start
// logs the refusal with its reason and the fix for that node, and records
// the port.
TEST(SerialAccess, ARefusedOpenLogsThePermissionFixAndRecordsThePort) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // Root passes any file mode, so the child gives root up; anyone else
    // takes every permission off the device.
    const bool root = ::geteuid() == 0;
    if (!root) {
        ASSERT_EQ(::chmod(slave.c_str(), 0), 0);
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        std::string report;
        {
            gp::log::Capture capture;
            MeterState state;
            MeasurementQueue queue;
            SerialThread worker(state, queue);
            if (worker.start(slave, 115200)) ::_exit(4);
            for (const std::string& line : capture.texts()) report += line + "\n";
        }
        for (const std::string& port : serial::deniedPorts()) report += "denied " + port + "\n";
        const ssize_t n = ::write(out[1], report.data(), report.size());
        ::_exit(n == static_cast<ssize_t>(report.size()) ? 0 : 5);
    }
    ::close(out[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // No group may open a pseudo-terminal's node: the fix names its owner.
    const std::string fix = serial::accessFix(slave);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << report;
    EXPECT_NE(report.find("[serial] Failed to open " + slave + " (error 13: Permission denied)\n"), std::string::npos)
        << report;
    EXPECT_EQ(fix.rfind("only ", 0), 0u) << fix;
    EXPECT_NE(report.find("[serial]   No permission for " + slave + ": " + fix + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("[serial]   openPort failed\n"), std::string::npos) << report;
    EXPECT_NE(report.find("denied " + slave + "\n"), std::string::npos) << report;
}

/*
 * Forks an Xvfb child, reads its display number from a pipe and points DISPLAY at it until
 * destruction. A failed start leaves the name empty, which the test environment reports as a
 * failure.
 */
#include "tests/app/private_display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/testkit/program_wait.h"

namespace gp::test {

PrivateDisplay::PrivateDisplay(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only if exec failed; _exit keeps the child from running on into the tests.
        _exit(127);
    }
    // With this copy open, the read would not see end of file when the server dies.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    // The server writes its display number and a newline once it accepts
    // connections.
    std::string number = readWhileWorking(pid, fds[0], true);
    close(fds[0]);
    if (number.size() < 2 || number.back() != '\n') return;
    number.pop_back();
    name_ = ":" + number;
    display_ = std::make_unique<ScopedEnv>("DISPLAY", name_);
}

PrivateDisplay::~PrivateDisplay() {
    // The DISPLAY setting goes before the server it names.
    display_.reset();
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

void OwnDisplay::SetUp() {
    display_ = std::make_unique<PrivateDisplay>();
    if (!display_->ok()) GTEST_FAIL() << "no X server of the test's own (Xvfb)";
}

}  // namespace gp::test

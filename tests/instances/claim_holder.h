#pragma once
// Another process's claim on an instance id, for tests of claims and of the
// starts that find them: a child that holds it until told to end (a byte on
// its pipe). Ending, its main thread exits at once while another thread holds
// the claim until then, as a window closing holds it while its last threads
// end.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "instances/instance_claim.h"
#include "platform/process_table.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

class ClaimHolder {
public:
    enum class Kind { Running, Ending };
    explicit ClaimHolder(int id, Kind kind = Kind::Running) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // A forked copy of our claims is not this process's claim.
            releaseInstanceClaimsForTest();
            const char got = claimInstanceId(id) == ClaimResult::Taken ? 'T' : 'F';
            if (::write(ready[1], &got, 1) != 1) ::_exit(2);
            auto waitForRelease = [fd = release[0]] {
                char c;
                [[maybe_unused]] ssize_t n = ::read(fd, &c, 1);
                ::_exit(0);  // the claim ends with the process, with no clean-up of ours
            };
            if (kind == Kind::Running) waitForRelease();
            std::thread(waitForRelease).detach();
            // This thread alone ends, with nothing unwound or cleaned up.
            ::syscall(SYS_exit, 0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char got = 0;
        taken_ = ::read(ready[0], &got, 1) == 1 && got == 'T';
        ::close(ready[0]);
        if (kind == Kind::Ending && taken_)
            taken_ = waitUntil([this] { return proc::mainThreadEnded(static_cast<unsigned>(pid_)); });
    }
    ~ClaimHolder() { end(); }
    bool taken() const { return taken_; }
    pid_t pid() const { return pid_; }
    void end() {
        // A byte, not the close: a later child holds a copy of this end.
        if (release_ >= 0 && ::write(release_, "x", 1) == 1) ::close(release_);
        else if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool taken_ = false;
};

}  // namespace gp::test

// Instance ids claimed through a lock file per id: held for the life of the
// process, taken by no other process meanwhile, free again the moment the
// holder ends however it ends; a start whose id is held takes the next id it
// can claim (above every saved id), and learns the holder's process id.
#include "instances/instance_claim.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "instances/instance_discovery.h"
#include "instances/launch_spec.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "tests/testkit/testkit.h"

namespace gp {
namespace {

class Claim : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv profile{"USERPROFILE", home.path()};
    ~Claim() override { releaseInstanceClaimsForTest(); }
};

// Another process's claim, in a child that holds it until told to end (a
// byte on `release`), or ends at once with `hold` false.
class OtherProcess {
public:
    explicit OtherProcess(int id) {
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
            char c;
            [[maybe_unused]] ssize_t n = ::read(release[0], &c, 1);
            ::_exit(0);  // the claim ends with the process, with no clean-up of ours
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char got = 0;
        taken_ = ::read(ready[0], &got, 1) == 1 && got == 'T';
        ::close(ready[0]);
    }
    ~OtherProcess() { end(); }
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

TEST_F(Claim, AnIdIsHeldByOneProcessAtATime) {
    EXPECT_FALSE(instanceIdClaimed(0));
    EXPECT_EQ(claimInstanceId(0), ClaimResult::Taken);
    EXPECT_EQ(claimInstanceId(0), ClaimResult::Taken) << "held already";
    EXPECT_TRUE(instanceIdClaimed(0));
    EXPECT_EQ(instanceClaimHolder(0), static_cast<unsigned>(::getpid()));
    {
        OtherProcess other(0);
        EXPECT_FALSE(other.taken());
        OtherProcess next(100);
        EXPECT_TRUE(next.taken());
        EXPECT_EQ(instanceClaimHolder(100), static_cast<unsigned>(next.pid()));
        EXPECT_EQ(claimInstanceId(100), ClaimResult::Held);
        EXPECT_EQ(claimedInstanceIds(), (std::set<int>{0, 100}));
    }
    // Its holder ended: free again, its file left in place.
    EXPECT_FALSE(instanceIdClaimed(100));
    EXPECT_TRUE(std::filesystem::exists(instanceClaimPath(100)));
    EXPECT_EQ(claimInstanceId(100), ClaimResult::Taken);
    EXPECT_EQ(instanceClaimHolder(100), static_cast<unsigned>(::getpid()));
}

TEST_F(Claim, TheFilesAreThisUsersAlone) {
    ASSERT_EQ(claimInstanceId(7), ClaimResult::Taken);
    struct stat st{};
    ASSERT_EQ(::stat(instanceClaimPath(7).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(runtimeHeartbeatDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The descriptor holding it does not pass to programs we start.
    int held = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec) != instanceClaimPath(7)) continue;
        ++held;
        const int flags = ::fcntl(std::atoi(e.path().filename().c_str()), F_GETFD);
        EXPECT_NE(flags & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(held, 1);
}

TEST_F(Claim, NothingIsClaimedWithoutAProfileFolderOrOutsideTheIds) {
    EXPECT_EQ(claimInstanceId(-1), ClaimResult::Unavailable);
    EXPECT_EQ(claimInstanceId(kMaxInstanceId + 1), ClaimResult::Unavailable);
    test::ScopedEnv noProfile("USERPROFILE", std::nullopt);
    test::ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(claimInstanceId(3), ClaimResult::Unavailable);
    EXPECT_FALSE(instanceIdClaimed(3));
}

// A start that finds its id held moves to the next id it can claim: above
// every saved id, past ids others hold; the primary's id is asked first.
TEST_F(Claim, AStartWhoseIdIsHeldTakesTheNextItCanClaim) {
    test::writeText(startupInstancesPath(), "v3\n0\t-\t--ble\n100\t-\t--ble\n101\t-\t--ble\n");
    OtherProcess primary(0);
    ASSERT_TRUE(primary.taken());
    OtherProcess third(103);
    ASSERT_TRUE(third.taken());

    const InstanceChoice c = chooseInstanceId(0);
    EXPECT_TRUE(c.moved);
    EXPECT_TRUE(c.claimed);
    EXPECT_EQ(c.askedBy, static_cast<unsigned>(primary.pid()));
    EXPECT_EQ(c.id, 104) << "one above the saved ids and the claimed 103";
    EXPECT_TRUE(instanceIdClaimed(104));

    primary.end();
    releaseInstanceClaimsForTest();
    const InstanceChoice first = chooseInstanceId(0);
    EXPECT_FALSE(first.moved);
    EXPECT_TRUE(first.claimed);
    EXPECT_EQ(first.id, 0);
}

TEST_F(Claim, AStartWhoseIdIsFreeKeepsIt) {
    const InstanceChoice c = chooseInstanceId(107);
    EXPECT_FALSE(c.moved);
    EXPECT_TRUE(c.claimed);
    EXPECT_EQ(c.id, 107);
    const InstanceChoice negative = chooseInstanceId(-4);
    EXPECT_FALSE(negative.moved);
    EXPECT_FALSE(negative.claimed);
    EXPECT_EQ(negative.id, -4);
}

// Ids of claim files that no process holds, and other names, are not claimed.
TEST_F(Claim, OnlyHeldClaimsCount) {
    std::filesystem::create_directories(runtimeHeartbeatDir());
    ::chmod(runtimeHeartbeatDir().c_str(), 0700);
    for (const char* name : {"claim-5.lock", "claim-.lock", "claim-x.lock", "claim-1000000.lock", "claim-6.txt"})
        test::writeText(runtimeHeartbeatDir() + "/" + name, "1\n");
    EXPECT_EQ(claimedInstanceIds(), std::set<int>{});
    ASSERT_EQ(claimInstanceId(5), ClaimResult::Taken);
    EXPECT_EQ(claimedInstanceIds(), std::set<int>{5});
    EXPECT_EQ(nextUnusedInstanceId(), 100);
}

}  // namespace
}  // namespace gp

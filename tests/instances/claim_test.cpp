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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "instances/instance_discovery.h"
#include "instances/launch_spec.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "tests/instances/claim_holder.h"
#include "tests/testkit/testkit.h"

namespace gp {
namespace {

class Claim : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv profile{"USERPROFILE", home.path()};
    ~Claim() override { releaseInstanceClaimsForTest(); }
};

TEST_F(Claim, AnIdIsHeldByOneProcessAtATime) {
    EXPECT_FALSE(instanceIdClaimed(0));
    EXPECT_EQ(claimInstanceId(0), ClaimResult::Taken);
    EXPECT_EQ(claimInstanceId(0), ClaimResult::Taken) << "held already";
    EXPECT_TRUE(instanceIdClaimed(0));
    EXPECT_EQ(instanceClaimHolder(0), static_cast<unsigned>(::getpid()));
    {
        test::ClaimHolder other(0);
        EXPECT_FALSE(other.taken());
        test::ClaimHolder next(100);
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
    test::ClaimHolder primary(0);
    ASSERT_TRUE(primary.taken());
    test::ClaimHolder third(103);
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

// A window closed just before a start that asks for its id holds the id
// while its last threads end: the start waits and takes it, where a window
// that runs moves it on.
TEST_F(Claim, AStartWhoseIdAnEndingWindowHoldsTakesItOnceLetGo) {
    test::ClaimHolder ending(100, test::ClaimHolder::Kind::Ending);
    ASSERT_TRUE(ending.taken());
    test::ClaimHolder running(101);
    ASSERT_TRUE(running.taken());
    EXPECT_TRUE(instanceClaimEnding(100));
    EXPECT_FALSE(instanceClaimEnding(101));
    EXPECT_FALSE(instanceClaimEnding(102));

    std::thread letGo([&ending] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ending.end();
    });
    const InstanceChoice c = chooseInstanceId(100);
    letGo.join();
    EXPECT_FALSE(c.moved);
    EXPECT_TRUE(c.claimed);
    EXPECT_EQ(c.id, 100);

    const InstanceChoice next = chooseInstanceId(101);
    EXPECT_TRUE(next.moved);
    EXPECT_NE(next.id, 101);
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

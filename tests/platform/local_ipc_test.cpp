// The local message channel and shared memory pieces of the platform layer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/local_socket.h"
#include "platform/shared_memory.h"
#include "tests/testkit/testkit.h"

using namespace gp::local;

// The folder's place depends on the environment: the runtime directory if set, else the temporary
// one with the user id in the name, such as gaugepost-1000.
TEST(LocalSocket, PrivateFolderUnderRuntimeDirElseTemp) {
    gp::test::TempDir runtime, temp;
    {
        // The block limits this setting to the first half, so that the second half can start
        // without the variable.
        gp::test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path());
        EXPECT_EQ(socketFolder(), runtime.path() + "/gaugepost");
        struct stat st{};
        ASSERT_EQ(::stat((runtime.path() + "/gaugepost").c_str(), &st), 0);
        // The mask drops the file type bits from st_mode and leaves the permissions: the owner
        // alone may enter.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // nullopt removes the variable, so the fallback is tested even in a session that has it set.
    gp::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    gp::test::ScopedEnv tmp("TMPDIR", temp.path());
    const std::string expect = temp.path() + "/gaugepost-" + std::to_string(::geteuid());
    // A link planted at the folder's place is refused, not followed.
    ASSERT_EQ(::symlink(runtime.path().c_str(), expect.c_str()), 0);
    // Refusal shows as an empty string, and socketPath passes it on instead of building a path
    // from it.
    EXPECT_EQ(socketFolder(), "");
    EXPECT_EQ(socketPath("x"), "");
    ASSERT_EQ(::unlink(expect.c_str()), 0);
    // With the link gone the same call succeeds, so the earlier refusal is not remembered.
    EXPECT_EQ(socketFolder(), expect);
}

TEST(LocalSocket, MessagesKeepTheirBoundaries) {
    gp::test::TempDir runtime;
    gp::test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path());
    auto listener = MessageListener::listenAt(socketPath("chan"));
    ASSERT_TRUE(listener.valid());
    EXPECT_FALSE(MessageSocket::connectTo(socketPath("missing")).valid());
    // One thread plays both ends, so connecting has to finish before accept is called; the
    // connection waits in the listener's queue.
    MessageSocket client = MessageSocket::connectTo(listener.path());
    ASSERT_TRUE(client.valid());
    MessageSocket server = listener.accept(1000);
    ASSERT_TRUE(server.valid());
    EXPECT_EQ(server.peerPid(), ::getpid());

    EXPECT_EQ(server.pendingMessageSize(), 0);
    int err = 0;
    ASSERT_EQ(client.sendNow("abc", 3, err), 3);
    ASSERT_EQ(client.sendNow("", 0, err), 0);  // an empty message is taken on its own
    ASSERT_EQ(client.sendNow("defgh", 5, err), 5);
    // Asking for the size leaves a message with data in place, so the receive below still gets all
    // three bytes.
    EXPECT_EQ(server.pendingMessageSize(), 3);
    char buf[16];
    EXPECT_EQ(server.receive(buf, sizeof buf, 0), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // An empty message is different: asking takes it off the queue, and the next call already sees
    // the 5 bytes behind it. It needs its own value because 0 means that nothing is waiting.
    EXPECT_EQ(server.pendingMessageSize(), MessageSocket::kEmptyMessage);
    EXPECT_EQ(server.pendingMessageSize(), 5);
    EXPECT_EQ(server.receive(buf, sizeof buf, 0), 5);
    EXPECT_EQ(std::string(buf, 5), "defgh");
    EXPECT_EQ(server.receive(buf, sizeof buf, 50), 0);  // time-out

    EXPECT_FALSE(server.peerClosed());
    ASSERT_EQ(client.sendNow("last", 4, err), 4);
    client.close();
    // Closed does not mean drained: "last" is still queued here, so a reader that stops at this
    // answer would lose it. The size turns to -1 only once the queue is empty.
    EXPECT_TRUE(server.peerClosed());
    EXPECT_EQ(server.receive(buf, sizeof buf, 0), 4);  // what was sent still arrives
    EXPECT_EQ(server.pendingMessageSize(), -1);
    EXPECT_EQ(server.receive(buf, sizeof buf, 100), -1);
    EXPECT_EQ(server.sendNow("x", 1, err), -1);  // no SIGPIPE
    EXPECT_EQ(err, EPIPE);

    // Copied before the close, as the check that the socket file is gone needs its name
    // afterwards.
    const std::string path = listener.path();
    listener.close();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

// Each empty message costs its reader one call, as any other message does:
// a peer that sends nothing else cannot hold a reader in one call.
TEST(LocalSocket, EmptyMessagesAreTakenOneACall) {
    gp::test::TempDir runtime;
    gp::test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path());
    auto listener = MessageListener::listenAt(socketPath("chan"));
    ASSERT_TRUE(listener.valid());
    MessageSocket client = MessageSocket::connectTo(listener.path());
    ASSERT_TRUE(client.valid());
    MessageSocket server = listener.accept(1000);
    ASSERT_TRUE(server.valid());
    int err = 0;
    int sent = 0;
    while (sent < 100 && client.sendNow("", 0, err) == 0) ++sent;
    ASSERT_EQ(sent, 100);
    ASSERT_EQ(client.sendNow("x", 1, err), 1);
    // All the empty messages were queued before the first read, so each call must take exactly
    // one. A call that skipped ahead would report the final one-byte message too early.
    for (int i = 0; i < sent; ++i) ASSERT_EQ(server.pendingMessageSize(), MessageSocket::kEmptyMessage) << i;
    EXPECT_EQ(server.pendingMessageSize(), 1);
    char c = 0;
    EXPECT_EQ(server.receive(&c, 1, 0), 1);
    EXPECT_EQ(server.pendingMessageSize(), 0);
    ASSERT_EQ(client.sendNow("", 0, err), 0);
    client.close();
    EXPECT_EQ(server.pendingMessageSize(), -1);  // the peer's end, not its last empty message
}

TEST(SharedMemory, SealedCreateHandedOverAndCheckedReadOnlyOpen) {
    auto w = gp::shm::Mapping::createSealed(8192);
    ASSERT_TRUE(w.valid());
    ASSERT_GE(w.fd(), 0);
    // The last byte of the mapping is written here and read back through the other view at the
    // end, which shows that both share the memory over its full size.
    w.writableData()[8191] = 0x5A;
    struct stat st{};
    ASSERT_EQ(::fstat(w.fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Both shrinking and growing must fail. If the memory could shrink, a reader touching its
    // mapping beyond the new end would be killed by SIGBUS.
    EXPECT_NE(::ftruncate(w.fd(), 0), 0);  // its size is sealed
    EXPECT_NE(::ftruncate(w.fd(), 16384), 0);

    // Handed over with a message, as the panel host hands its framebuffer.
    gp::test::TempDir runtime;
    gp::test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path());
    auto listener = gp::local::MessageListener::listenAt(gp::local::socketPath("fd-test"));
    ASSERT_TRUE(listener.valid());
    auto client = gp::local::MessageSocket::connectTo(listener.path());
    auto server = listener.accept(1000);
    ASSERT_TRUE(server.valid());
    int err = 0;
    ASSERT_EQ(client.sendNowWithFd("R", 1, w.fd(), err), 1) << err;
    char buf[4];
    int fd = -1;
    ASSERT_TRUE(server.waitReadable(1000));
    ASSERT_EQ(server.receiveWithFd(buf, sizeof buf, fd), 1);
    ASSERT_GE(fd, 0);
    // Passing a descriptor creates a new one for the same memory, so the receiver has its own to
    // close.
    EXPECT_NE(fd, w.fd());

    gp::shm::OpenResult r;
    // One byte more than the 8192 that exist, so the size check is tested right at its edge.
    auto tooBig = gp::shm::Mapping::openSealedReadOnly(fd, 8193, r, err);
    EXPECT_FALSE(tooBig.valid());
    EXPECT_EQ(r, gp::shm::OpenResult::TooSmall);
    auto view = gp::shm::Mapping::openSealedReadOnly(fd, 8192, r, err);
    ASSERT_TRUE(view.valid());
    EXPECT_EQ(r, gp::shm::OpenResult::Ok);
    // The view keeps no descriptor, so closing the received one remains the caller's task.
    EXPECT_EQ(view.fd(), -1);
    ::close(fd);
    EXPECT_EQ(view.data()[8191], 0x5A);  // the view outlives the descriptor
    EXPECT_EQ(view.writableData(), nullptr);

    // A message without a descriptor; an invalid descriptor.
    ASSERT_EQ(client.sendNow("x", 1, err), 1);
    ASSERT_TRUE(server.waitReadable(1000));
    ASSERT_EQ(server.receiveWithFd(buf, sizeof buf, fd), 1);
    // fd still held the number closed above, so -1 shows that receiving resets it when no
    // descriptor came along.
    EXPECT_EQ(fd, -1);
    gp::shm::Mapping::openSealedReadOnly(-1, 1, r, err);
    EXPECT_EQ(r, gp::shm::OpenResult::NotFound);
}

#pragma once
// Local message sockets between two processes of one user: the duplex,
// message-preserving channel the panel host bridge talks over.
//
// Linux: AF_UNIX SOCK_SEQPACKET sockets in a private folder (0700, owned by
// the user) under XDG_RUNTIME_DIR, else under the temp folder. A message is
// delivered whole or not at all, as on a message-type named pipe. Every fd is
// O_CLOEXEC; every send is MSG_NOSIGNAL, so a peer that has gone yields an
// error instead of SIGPIPE.
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace gp::local {

// The private socket folder, created on first use: $XDG_RUNTIME_DIR/gaugepost,
// else <temp>/gaugepost-<uid>. Empty when it cannot be made safe (exists but
// is not a folder of ours with mode 0700).
std::string socketFolder();
// The same; when it is empty, `why` says what is wrong with the folder (its
// path and, for instance, "owned by uid 1001").
std::string socketFolder(std::string& why);
// <socketFolder()>/<name>, or "" without a folder.
std::string socketPath(const std::string& name);

// One connected end. Move-only; closes its fd when destroyed.
class MessageSocket {
public:
    MessageSocket() = default;
    explicit MessageSocket(int fd) : fd_(fd) {}
    ~MessageSocket();
    MessageSocket(MessageSocket&& o) noexcept;
    MessageSocket& operator=(MessageSocket&& o) noexcept;
    MessageSocket(const MessageSocket&) = delete;
    MessageSocket& operator=(const MessageSocket&) = delete;

    // Connects to a listening socket at `path`; invalid on failure (errno kept).
    static MessageSocket connectTo(const std::string& path);

    bool valid() const { return fd_ >= 0; }
    // The descriptor, for a caller that polls it with others (-1 when none).
    int fd() const { return fd_; }
    // Discards unread messages, then closes, so the peer still receives
    // everything sent before.
    void close();

    // Sends one message without waiting. Returns the bytes sent (the whole
    // message) or -1 with `err` set (EAGAIN when the peer's buffer is full,
    // EPIPE/ECONNRESET when it has gone).
    ssize_t sendNow(const void* data, size_t size, int& err);
    // The same with a file descriptor attached (SCM_RIGHTS): the peer gets
    // its own descriptor of the same object with the message.
    ssize_t sendNowWithFd(const void* data, size_t size, int fd, int& err);

    // Size of the next waiting message without taking it: > 0 its size,
    // 0 when nothing waits, -1 when the peer has closed and nothing is left.
    // An empty message is taken and kEmptyMessage returned: one a call, so a
    // peer that sends only empty messages costs its reader a call for each,
    // as any other message does.
    static constexpr ssize_t kEmptyMessage = -2;
    ssize_t pendingMessageSize();
    // Takes the next message into `buf`, waiting up to `timeoutMs` (0: no
    // wait, -1: forever). Returns its size, 0 on time-out, -1 when the peer
    // has closed or on error. A message longer than `capacity` is cut; call
    // pendingMessageSize() first to size the buffer.
    ssize_t receive(void* buf, size_t capacity, int timeoutMs);
    // Takes the next waiting message without waiting, like receive(.., 0),
    // and the descriptor that came with it into `fd` (close-on-exec; -1 when
    // none came). Further descriptors in the message are closed.
    ssize_t receiveWithFd(void* buf, size_t capacity, int& fd);

    // Waits up to `timeoutMs` until a message or the peer's close is there,
    // without taking anything. False on time-out.
    bool waitReadable(int timeoutMs);

    // True once the peer has closed its end (or the socket failed), even
    // while its last messages still wait to be read.
    bool peerClosed() const;

    // Sets the kernel send buffer (the bytes a non-reading peer absorbs).
    bool setSendBuffer(int bytes);
    // What the kernel still holds of the messages sent on this end that the
    // peer has not taken yet, in its own accounting (bytes with overhead): 0
    // once the peer has taken them all, -1 on error.
    int unreadBytes() const;
    // Process id of the peer at connect time, or -1.
    pid_t peerPid() const;
    // User id of the peer at connect time, or (uid_t)-1.
    uid_t peerUid() const;

private:
    int fd_ = -1;
};

// A listening socket bound to a path; the path is removed when it closes.
class MessageListener {
public:
    MessageListener() = default;
    ~MessageListener();
    MessageListener(MessageListener&& o) noexcept;
    MessageListener& operator=(MessageListener&& o) noexcept;
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    // Binds and listens (backlog 1) at `path`, mode 0600. Invalid on failure.
    static MessageListener listenAt(const std::string& path);

    bool valid() const { return fd_ >= 0; }
    // The descriptor, for a caller that polls it with others (-1 when none).
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Waits up to `timeoutMs` for one peer; an invalid socket on time-out.
    MessageSocket accept(int timeoutMs);
    void close();

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace gp::local

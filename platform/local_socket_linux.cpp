// Linux implementation of local message sockets (AF_UNIX SOCK_SEQPACKET).
#include "platform/local_socket.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/paths.h"

namespace gp::local {
namespace {

// Messages a close discards at most; a peer that floods us meanwhile gets
// its reset.
constexpr int kCloseDrainLimit = 4096;

// The path must leave room for its terminating zero, which the memset supplies: Linux has 108
// bytes in sun_path, so 107 characters fit and 108 are refused. An empty path fails with the same
// ENAMETOOLONG.
bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// The folder is ours only when it is a real folder (no link), owned by us
// and closed to everyone else; otherwise `why` says what it is.
bool privateFolder(const std::string& path, std::string& why) {
    // An existing entry is no error here; the checks below decide whether it is acceptable.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::string("unusable (") + std::strerror(errno) + ")";
        return false;
    }
    // lstat looks at the entry itself; stat would follow a link and report on its target. The
    // order of the tests matters too: chmod is reached only for a real folder that we own. Mode
    // 0755, for instance, has 055 left after the mask and is tightened to 0700.
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        why = std::string("unusable (") + std::strerror(errno) + ")";
        return false;
    }
    if (S_ISLNK(st.st_mode)) why = "a symbolic link";
    else if (!S_ISDIR(st.st_mode)) why = "not a folder";
    else if (st.st_uid != ::geteuid()) why = "owned by uid " + std::to_string(st.st_uid);
    else if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) why = "its mode cannot be made 0700";
    else return true;
    return false;
}

// Asks without waiting. POLLRDHUP has to be requested, while POLLHUP and POLLERR are reported
// regardless. A failing poll counts as hung up. The receive functions use this to tell an empty
// message from the peer's end, since recv returns 0 for both.
bool peerHungUp(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    return (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

}  // namespace

std::string socketFolder() {
    std::string why;
    return socketFolder(why);
}

// An empty XDG_RUNTIME_DIR counts as unset. When it is set but its folder is refused, the result
// is empty: the temp folder is not tried instead. `why` is left unchanged on success.
std::string socketFolder(std::string& why) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = (xdg && *xdg) ? std::string(xdg) + "/gaugepost"
                                       : gp::tempFolder() + "/gaugepost-" + std::to_string(::geteuid());
    std::string problem;
    if (privateFolder(folder, problem)) return folder;
    why = folder + " is " + problem;
    return {};
}

std::string socketPath(const std::string& name) {
    std::string folder = socketFolder();
    return folder.empty() ? std::string() : folder + "/" + name;
}

// ---- MessageSocket ----

MessageSocket::~MessageSocket() { close(); }

// The source gives up its descriptor, or both destructors would close the same number.
MessageSocket::MessageSocket(MessageSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

MessageSocket& MessageSocket::operator=(MessageSocket&& o) noexcept {
    if (this != &o) {
        // The connection held so far is drained and closed before its descriptor is overwritten.
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void MessageSocket::close() {
    if (fd_ < 0) return;
    // Closing with unread messages resets the connection, and the peer then
    // loses what we sent last (a close frame): drop them first.
    char skip;
    // One byte of buffer is enough, because a SEQPACKET receive discards the rest of the message.
    // MSG_TRUNC makes the result the message's real length, and MSG_DONTWAIT ends the loop once
    // the queue is empty.
    for (int k = 0; k < kCloseDrainLimit && ::recv(fd_, &skip, sizeof skip, MSG_DONTWAIT | MSG_TRUNC) > 0; ++k) {
    }
    ::close(fd_);
    fd_ = -1;
}

MessageSocket MessageSocket::connectTo(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return MessageSocket();
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return MessageSocket();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close() may change errno, which callers read to learn why the connect failed.
        int e = errno;
        ::close(fd);
        errno = e;
        return MessageSocket();
    }
    return MessageSocket(fd);
}

// A signal restarts the send. A full buffer does not: EAGAIN goes back to the caller, who decides
// when to try again.
ssize_t MessageSocket::sendNow(const void* data, size_t size, int& err) {
    err = 0;
    if (fd_ < 0) {
        err = EBADF;
        return -1;
    }
    for (;;) {
        ssize_t n = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        err = errno;
        return -1;
    }
}

ssize_t MessageSocket::sendNowWithFd(const void* data, size_t size, int fd, int& err) {
    err = 0;
    if (fd_ < 0 || fd < 0) {
        err = EBADF;
        return -1;
    }
    // The const_cast is needed because iovec has no const form; sendmsg only reads the data.
    iovec iov{const_cast<void*>(data), size};
    // The buffer is aligned for the cmsghdr placed in it. CMSG_SPACE includes the padding after
    // the data and CMSG_LEN does not: on 64-bit Linux one int gives 24 and 20 bytes.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    for (;;) {
        ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        err = errno;
        return -1;
    }
}

ssize_t MessageSocket::receiveWithFd(void* buf, size_t capacity, int& fd) {
    // Set before any return, so the caller never sees a stale descriptor number.
    fd = -1;
    if (fd_ < 0) return -1;
    constexpr size_t kMaxFds = 8;
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxFds * sizeof(int))];
    for (;;) {
        iovec iov{buf, capacity};
        // Rebuilt for every attempt, because recvmsg writes the received lengths and flags back
        // into it.
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // The header's own length is subtracted first: on 64-bit Linux a cmsg_len of 24 gives
            // (24 - 16) / 4 = 2 descriptors. The loop keeps the first and closes the second, since
            // received descriptors already belong to this process.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t k = 0; k < count; ++k) {
                int got = -1;
                std::memcpy(&got, CMSG_DATA(c) + k * sizeof(int), sizeof got);
                if (fd < 0) fd = got;
                else ::close(got);
            }
        }
        if (n > 0) return n;
        if (peerHungUp(fd_)) return -1;
        return 0;  // an empty message
    }
}

ssize_t MessageSocket::pendingMessageSize() {
    if (fd_ < 0) return -1;
    for (;;) {
        // MSG_PEEK leaves the message queued, and MSG_TRUNC returns its full length although no
        // buffer is given.
        ssize_t n = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (n > 0) return n;
        if (n < 0) {
            if (errno == EINTR) continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
        // A zero-length result is either the peer's end or an empty message.
        if (peerHungUp(fd_)) return -1;
        // This second recv takes the empty message off the queue; otherwise the next call would
        // find it again and block the view of what follows.
        char skip;
        ::recv(fd_, &skip, sizeof skip, MSG_DONTWAIT);
        return kEmptyMessage;
    }
}

ssize_t MessageSocket::receive(void* buf, size_t capacity, int timeoutMs) {
    if (fd_ < 0) return -1;
    using clock = std::chrono::steady_clock;
    // A fixed deadline keeps empty messages and signals from extending the wait: with a timeout of
    // 100 ms and an empty message after 30 ms, the next poll gets about 70 ms. A negative timeout
    // leaves the deadline unused.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            // Once the deadline has passed, poll still runs with 0, so a message that is already
            // there is taken. This is also how a timeout of 0 works.
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) return 0;
        ssize_t n = ::recv(fd_, buf, capacity, MSG_DONTWAIT);
        if (n > 0) return n;
        if (n < 0) {
            // Readiness can be gone by the time of the recv, for instance when another reader took
            // the message; the loop then waits for the remaining time.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return -1;
        }
        if (peerHungUp(fd_)) return -1;
        // An empty message: nothing to hand out, keep waiting.
    }
}

bool MessageSocket::waitReadable(int timeoutMs) {
    // With no socket, and likewise when poll fails, the answer is true: the caller goes on to
    // receive and learns of the error there instead of taking it for a time-out.
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r != 0;
}

bool MessageSocket::peerClosed() const { return fd_ < 0 || peerHungUp(fd_); }

bool MessageSocket::setSendBuffer(int bytes) {
    return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

int MessageSocket::unreadBytes() const {
    int bytes = 0;
    return fd_ >= 0 && ::ioctl(fd_, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

namespace {
// On failure the callers ignore `cred` and return their own -1 value.
bool peerCredentials(int fd, ucred& cred) {
    socklen_t len = sizeof cred;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
}
}  // namespace

pid_t MessageSocket::peerPid() const {
    ucred cred{};
    return peerCredentials(fd_, cred) ? cred.pid : -1;
}

uid_t MessageSocket::peerUid() const {
    ucred cred{};
    return peerCredentials(fd_, cred) ? cred.uid : static_cast<uid_t>(-1);
}

// ---- MessageListener ----

MessageListener::~MessageListener() { close(); }

MessageListener::MessageListener(MessageListener&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) {
    o.fd_ = -1;
    // A moved-from string has unspecified contents; clearing it makes path() empty on a listener
    // that no longer owns the socket.
    o.path_.clear();
}

MessageListener& MessageListener::operator=(MessageListener&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
        o.path_.clear();
    }
    return *this;
}

void MessageListener::close() {
    // The path is removed only while the descriptor is held, so a moved-from or already closed
    // listener cannot delete a path that now belongs to another.
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    fd_ = -1;
    path_.clear();
}

MessageListener MessageListener::listenAt(const std::string& path) {
    MessageListener l;
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return l;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return l;
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // The mode is set between bind and listen: until listen succeeds, connection attempts are
    // refused, so no peer gets in under the mode that bind gave the file.
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 1) != 0) {
        int e = errno;
        ::close(fd);
        // A failed bind may mean that the path belongs to another listener, so it is removed only
        // if this call created it.
        if (bound) ::unlink(path.c_str());
        errno = e;
        return l;
    }
    l.fd_ = fd;
    l.path_ = path;
    return l;
}

MessageSocket MessageListener::accept(int timeoutMs) {
    if (fd_ < 0) return MessageSocket();
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return MessageSocket();
    // Accepted sockets do not inherit close-on-exec from the listener, so it is requested here.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? MessageSocket() : MessageSocket(fd);
}

}  // namespace gp::local

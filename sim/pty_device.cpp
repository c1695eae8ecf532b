#include "sim/pty_device.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "common/clock.h"

namespace gp::sim {
namespace {

int baudOf(speed_t s) {
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
    }
}

void setCloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// A freed terminal number is soon another terminal's: a program still
// retrying this device's path (a window reconnecting to its port) would reach
// whatever device took the number next, another test's simulator among them.
// The slave end of an ended device is kept open for the rest of the process,
// which keeps its number taken while the /dev/pts node, gone with the master,
// opens nothing. The oldest is let go past kParkedSlaves.
constexpr size_t kParkedSlaves = 256;

void parkSlave(int fd) {
    static std::mutex mu;
    static std::deque<int> parked;
    std::lock_guard<std::mutex> lk(mu);
    parked.push_back(fd);
    if (parked.size() > kParkedSlaves) {
        ::close(parked.front());
        parked.pop_front();
    }
}

}  // namespace

PtyDevice::PtyDevice() : PtyDevice(Options{}) {}

PtyDevice::PtyDevice(Options options) {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    setCloexec(master_);
    setCloexec(slave_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = name;
    if (options.rawAtStart) {
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

PtyDevice::~PtyDevice() {
    stopServing();
    {
        std::lock_guard<std::mutex> lk(writeMutex_);
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    if (slave_ >= 0) parkSlave(slave_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PtyDevice::startServing() {
    if (serving_.exchange(true)) return;
    thread_ = std::thread(&PtyDevice::serve, this);
}

void PtyDevice::stopServing() {
    if (!serving_.exchange(false)) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

void PtyDevice::unplug() {
    std::lock_guard<std::mutex> lk(writeMutex_);
    unplugged_ = true;
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
}

void PtyDevice::setLineFault(LineFault fault, uint32_t seed) { faults_.set(fault, seed, gp::steadyMs()); }

bool PtyDevice::send(std::string_view chunk) {
    ++sends_;
    const std::string faulted = faults_.apply(chunk, gp::steadyMs());
    const std::string_view bytes = faulted;
    size_t done = 0;
    const int64_t end = gp::steadyMs() + 1000;
    while (done < bytes.size()) {
        int fd;
        {
            // Not held while waiting: the serving thread must keep reading
            // what the worker writes, or both ends could wait on each other.
            std::lock_guard<std::mutex> lk(writeMutex_);
            if (master_ < 0) return false;
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            fd = master_;
        }
        if (gp::steadyMs() > end) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
    return true;
}

int PtyDevice::baud() const {
    std::lock_guard<std::mutex> lk(writeMutex_);
    int fd = master_ >= 0 ? master_ : slave_;
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) return 0;
    return baudOf(::cfgetospeed(&t));
}

std::string PtyDevice::received() const {
    std::lock_guard<std::mutex> lk(logMutex_);
    return received_;
}

std::vector<ReceivedChunk> PtyDevice::chunks() const {
    std::lock_guard<std::mutex> lk(logMutex_);
    return chunks_;
}

size_t PtyDevice::count(std::string_view needle) const {
    if (needle.empty()) return 0;
    std::lock_guard<std::mutex> lk(logMutex_);
    size_t n = 0;
    for (size_t pos = received_.find(needle); pos != std::string::npos;
         pos = received_.find(needle, pos + needle.size()))
        ++n;
    return n;
}

bool PtyDevice::waitForCount(std::string_view needle, size_t times,
                             std::chrono::milliseconds timeout) const {
    const int64_t end = gp::steadyMs() + timeout.count();
    while (count(needle) < times) {
        if (gp::steadyMs() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PtyDevice::clearReceived() {
    std::lock_guard<std::mutex> lk(logMutex_);
    received_.clear();
    chunks_.clear();
}

void PtyDevice::onReceive(const uint8_t*, size_t) {}
void PtyDevice::onTick(int64_t) {}

void PtyDevice::serve() {
    uint8_t buf[4096];
    int64_t drainedAt = 0;  // nothing written before this is still unread
    while (serving_.load()) {
        int fd;
        {
            std::lock_guard<std::mutex> lk(writeMutex_);
            fd = master_;
        }
        const int64_t now = gp::steadyMs();
        // A negative fd (unplugged) is ignored by poll.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, 2);
        // A poll that ends, or a read that takes what there is, leaves
        // nothing written before `now` unread.
        bool drained = n >= 0;
        if (n > 0 && (fds[1].revents & POLLIN)) {
            uint64_t v;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &v, sizeof v);
        }
        if (n > 0 && fd >= 0 && (fds[0].revents & POLLIN)) {
            ssize_t got;
            {
                std::lock_guard<std::mutex> lk(writeMutex_);
                got = master_ >= 0 ? ::read(master_, buf, sizeof buf) : -1;
            }
            if (got == static_cast<ssize_t>(sizeof buf)) drained = false;
            if (got > 0) {
                arrival_ = {drainedAt, gp::steadyMs()};
                {
                    std::lock_guard<std::mutex> lk(logMutex_);
                    chunks_.push_back({arrival_.receivedMs,
                                       std::string(reinterpret_cast<char*>(buf),
                                                   static_cast<size_t>(got)),
                                       arrival_.sentAfterMs});
                    received_.append(reinterpret_cast<char*>(buf), static_cast<size_t>(got));
                }
                onReceive(buf, static_cast<size_t>(got));
            }
        }
        if (drained) drainedAt = now;
        onTick(gp::steadyMs());
    }
}

}  // namespace gp::sim

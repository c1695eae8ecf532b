// Linux serial ports over termios. Waits use poll() on the port and an
// eventfd, so cancel() wakes a pending read or write without closing the fd
// under it.
#include "platform/serial_port.h"
#include "platform/tty_identity.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace gp::serial {
namespace {

// The termios speed constants are codes that need not equal the rate, so both directions go
// through this table.
struct BaudEntry {
    int baud;
    speed_t speed;
};

constexpr BaudEntry kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Exact matches only, with no rounding to a near rate; `out` is left alone on failure.
bool speedFor(int baud, speed_t& out) {
    for (const BaudEntry& e : kBauds)
        if (e.baud == baud) {
            out = e.speed;
            return true;
        }
    return false;
}

int baudFor(speed_t speed) {
    for (const BaudEntry& e : kBauds)
        if (e.speed == speed) return e.baud;
    // 0 stands for a speed outside the table; readLineSettings passes it on as the baud rate.
    return 0;
}

std::mutex g_observer_mutex;
LineObserver g_observer;

void notifyObserver(const std::string& path, const LineSettings& s) {
    std::lock_guard<std::mutex> lk(g_observer_mutex);
    // The observer runs with the mutex held. Once setLineObserver returns, the previous observer
    // is therefore no longer running, but an observer must not call setLineObserver itself: the
    // mutex is not recursive.
    if (g_observer) g_observer({path, s});
}

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point end) {
    // Rounds down, so less than one millisecond left counts as time run out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

void setLineObserver(LineObserver observer) {
    std::lock_guard<std::mutex> lk(g_observer_mutex);
    g_observer = std::move(observer);
}

std::string devicePath(const std::string& portName) {
    if (portName.find('/') != std::string::npos) return portName;
    return "/dev/" + portName;
}

// Owns both descriptors. open fills it step by step, and its early returns rely on the destructor
// to release whatever was acquired so far.
struct SerialPort::Impl {
    std::string path;
    int fd = -1;
    int cancelFd = -1;
    // Atomic because cancel may come from another thread while a read or write is running.
    std::atomic<bool> cancelled{false};
    bool exclusiveSet = false;

    bool haveSaved = false;
    termios saved{};
    bool savedModemValid = false;
    int savedModem = 0;

    // Requested modem lines, reported where the device has none.
    bool dtr = true;
    bool rts = true;

    ~Impl() {
        if (fd >= 0) {
            // The exclusive flag outlives this fd while another fd of the tty
            // stays open; clear it so the port can be opened again.
            if (exclusiveSet) ::ioctl(fd, TIOCNXCL);
            ::close(fd);
        }
        if (cancelFd >= 0) ::close(cancelFd);
    }

    // Waits for `events` on the port or the cancel event. 1 ready, 0 time-out,
    // -1 with errno (ECANCELED, EIO for hang-up).
    int wait(short events, int timeoutMs) {
        pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        for (;;) {
            // The flag catches a cancel made before the wait starts; the eventfd in the poll set
            // catches one made during it. Nothing here drains the eventfd, so a cancel stays in
            // force for later waits.
            if (cancelled.load()) {
                errno = ECANCELED;
                return -1;
            }
            int n = ::poll(fds, 2, timeoutMs);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (cancelled.load() || (fds[1].revents & POLLIN)) {
                errno = ECANCELED;
                return -1;
            }
            if (n == 0) return 0;
            // poll reports hang-up and error bits even when they were not asked for. They count as
            // ready here, so the caller's next read or write on the port meets the failure itself.
            if (fds[0].revents & (events | POLLHUP | POLLERR | POLLNVAL)) return 1;
            return 0;
        }
    }

    // One non-blocking read: bytes, 0 when none are waiting, -1 on error or
    // hang-up.
    long readSome(uint8_t* buf, size_t count) {
        for (;;) {
            ssize_t n = ::read(fd, buf, count);
            if (n > 0) return n;
            // A tty with VMIN 0 reads 0 for "nothing yet"; poll tells a hang-up.
            if (n == 0) return hungUp() ? -1 : 0;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return hungUp() ? -1 : 0;
            return -1;
        }
    }

    // Looks without waiting and sets errno to EIO, so callers can return -1 with a fitting code.
    bool hungUp() {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            errno = EIO;
            return true;
        }
        return false;
    }

    // Sets or clears just these two bits and leaves the other modem lines as they are. Callers
    // store the wanted state in dtr and rts first.
    void setModemLines() {
        int dtrBit = TIOCM_DTR, rtsBit = TIOCM_RTS;
        // Pseudo-terminals refuse these; the requested state is still recorded.
        ::ioctl(fd, dtr ? TIOCMBIS : TIOCMBIC, &dtrBit);
        ::ioctl(fd, rts ? TIOCMBIS : TIOCMBIC, &rtsBit);
    }
};

SerialPort::SerialPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete; unique_ptr cannot delete an incomplete type.
SerialPort::~SerialPort() = default;

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, int& err, TtyMemory* memory,
                                             std::string* refusal) {
    if (refusal) refusal->clear();
    // Judged before the open: a terminal in use is not even opened.
    const std::optional<TtyIdentity> before = memory ? memory->at(path) : std::nullopt;
    const TtyPicture picture = ttyPictureOf(path, before);
    if (const TtyVerdict verdict = ttyVerdict(picture, before); verdict != TtyVerdict::Opens) {
        err = verdict == TtyVerdict::ControllingTerminal ? EBUSY : ENODEV;
        if (refusal) *refusal = ttyRefusalText(verdict);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // O_NONBLOCK keeps the open from waiting for a carrier and lets read and write return at once,
    // which leaves the waiting to poll. O_NOCTTY keeps the port from becoming our controlling
    // terminal.
    impl->fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (impl->fd < 0) {
        err = errno;
        return nullptr;
    }
    if (!::isatty(impl->fd)) {
        err = ENOTTY;
        return nullptr;
    }
    // The node judged is the one opened; one replaced in between is tried
    // again later.
    struct stat opened{};
    if (::fstat(impl->fd, &opened) != 0 || opened.st_rdev != picture.node.rdev) {
        err = EBUSY;
        return nullptr;
    }
    // The lock belongs to this open of the device and goes away when the descriptor is closed.
    // LOCK_NB makes a held port fail at once.
    if (::flock(impl->fd, LOCK_EX | LOCK_NB) != 0) {
        // Held by another open: reported as busy, as TIOCEXCL reports it.
        err = errno == EWOULDBLOCK ? EBUSY : errno;
        return nullptr;
    }
    // flock binds only those who also ask for the lock; TIOCEXCL makes ordinary later opens fail
    // as well. A refusal is tolerated and only means the destructor has nothing to clear.
    impl->exclusiveSet = ::ioctl(impl->fd, TIOCEXCL) == 0;
    // Non-blocking, because clearCancel reads until the counter is empty and would otherwise hang
    // there.
    impl->cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->cancelFd < 0) {
        err = errno;
        return nullptr;
    }
    int modem = 0;
    // Starts from the lines' real state; a device that cannot report them keeps the defaults of
    // true.
    if (::ioctl(impl->fd, TIOCMGET, &modem) == 0) {
        impl->dtr = (modem & TIOCM_DTR) != 0;
        impl->rts = (modem & TIOCM_RTS) != 0;
    }
    // Remembered only after every check has passed, so a failed open leaves the memory as it was.
    if (memory) memory->remember(path, picture);
    err = 0;
    return std::unique_ptr<SerialPort>(new SerialPort(std::move(impl)));
}

const std::string& SerialPort::path() const { return impl_->path; }

bool SerialPort::saveLineState(int& err) {
    if (::tcgetattr(impl_->fd, &impl_->saved) != 0) {
        err = errno;
        return false;
    }
    impl_->haveSaved = true;
    // A device without modem lines still saves successfully; the flag keeps restoreLineState from
    // writing a value that was never read. A second save replaces the first.
    impl_->savedModemValid = ::ioctl(impl_->fd, TIOCMGET, &impl_->savedModem) == 0;
    err = 0;
    return true;
}

bool SerialPort::restoreLineState() {
    if (!impl_->haveSaved) return false;
    bool ok = ::tcsetattr(impl_->fd, TCSANOW, &impl_->saved) == 0;
    // Tried even when the termios settings failed, and its own result is not part of the return
    // value. The snapshot is kept, so restoring can be repeated.
    if (impl_->savedModemValid) ::ioctl(impl_->fd, TIOCMSET, &impl_->savedModem);
    return ok;
}

bool SerialPort::readLineSettings(LineSettings& out, int& err) {
    termios t{};
    if (::tcgetattr(impl_->fd, &t) != 0) {
        err = errno;
        return false;
    }
    out.baud = baudFor(::cfgetospeed(&t));
    int modem = 0;
    if (::ioctl(impl_->fd, TIOCMGET, &modem) == 0) {
        // A successful query also refreshes the recorded state; otherwise the last requested
        // values are reported.
        impl_->dtr = (modem & TIOCM_DTR) != 0;
        impl_->rts = (modem & TIOCM_RTS) != 0;
    }
    out.dtr = impl_->dtr;
    out.rts = impl_->rts;
    err = 0;
    return true;
}

bool SerialPort::applyLineSettings(const LineSettings& s, int& err) {
    speed_t speed;
    // Checked before the device is touched, so an unknown rate changes nothing.
    if (!speedFor(s.baud, speed)) {
        err = EINVAL;
        return false;
    }
    termios t{};
    if (::tcgetattr(impl_->fd, &t) != 0) {
        err = errno;
        return false;
    }
    ::cfmakeraw(&t);
    // CSIZE is a mask of several bits and must be cleared before CS8 is put in, or old size bits
    // would mix with it.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK an empty read is EAGAIN, not 0
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0 ||
        ::tcsetattr(impl_->fd, TCSANOW, &t) != 0) {
        err = errno;
        return false;
    }
    // Recorded only once the termios settings were accepted; setModemLines reads these two fields.
    impl_->dtr = s.dtr;
    impl_->rts = s.rts;
    impl_->setModemLines();
    notifyObserver(impl_->path, s);
    err = 0;
    return true;
}

long SerialPort::read(uint8_t* buffer, size_t count, int timeoutMs, ReadMode mode) {
    if (impl_->cancelled.load()) return -1;
    size_t got = 0;
    // One deadline covers the whole call, however many waits it takes. In Full mode with a count
    // of 10 and 100 ms, 4 bytes arriving at 20 ms leave 80 ms for the other 6; if none come, the
    // result is 4. FirstByte returns the 4 at once.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    while (got < count) {
        // Reads before looking at the clock, so a time-out of 0 still fetches what has arrived.
        long n = impl_->readSome(buffer + got, count - got);
        // A hang-up fails the read even after some bytes: the device is gone,
        // and the caller learns it from this read rather than its next write.
        if (n < 0) return -1;
        got += static_cast<size_t>(n);
        if (got >= count) break;
        if (mode == ReadMode::FirstByte && got > 0) break;
        int left = remainingMs(end);
        if (left == 0) break;
        int w = impl_->wait(POLLIN, left);
        // A cancel or poll error fails the read even when bytes were already taken; those bytes
        // are not reported.
        if (w < 0) return -1;
        if (w == 0) break;
    }
    return static_cast<long>(got);
}

bool SerialPort::write(const uint8_t* data, size_t length, size_t& written, int& err,
                       int timeoutMs) {
    written = 0;
    err = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (written < length) {
        // Checked on each round, since a port that keeps accepting bytes never gets as far as
        // wait.
        if (impl_->cancelled.load()) {
            err = ECANCELED;
            return false;
        }
        ssize_t n = ::write(impl_->fd, data + written, length - written);
        if (n > 0) {
            // The driver may take only part: of 127 bytes it may accept 64, and the next round
            // offers the remaining 63. The count is what the driver accepted, not what has left
            // the line.
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            err = errno;
            return false;
        }
        int left = remainingMs(end);
        // A time-out leaves `err` at 0, which is how the caller tells it from a failure.
        if (left == 0) return false;
        int w = impl_->wait(POLLOUT, left);
        if (w < 0) {
            err = errno;
            return false;
        }
        if (w == 0) return false;
    }
    return true;
}

bool SerialPort::purge(bool receive, bool transmit) {
    // Asking for neither direction succeeds without touching the port.
    if (!receive && !transmit) return true;
    int what = receive && transmit ? TCIOFLUSH : receive ? TCIFLUSH : TCOFLUSH;
    return ::tcflush(impl_->fd, what) == 0;
}

bool SerialPort::commStatus(size_t& queued, int& err) {
    if (impl_->cancelled.load()) {
        err = ECANCELED;
        return false;
    }
    int n = 0;
    if (::ioctl(impl_->fd, FIONREAD, &n) != 0) {
        err = errno;
        return false;
    }
    // Asked after the count, so a port that hung up fails even with bytes still queued; `queued`
    // is then not written.
    if (impl_->hungUp()) {
        err = EIO;
        return false;
    }
    queued = static_cast<size_t>(n);
    err = 0;
    return true;
}

void SerialPort::cancel() {
    // The flag is set before the eventfd is written, so a thread woken by the event already sees
    // it. The write's result can be ignored: it fails only on a full counter, which is readable
    // anyway.
    impl_->cancelled.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(impl_->cancelFd, &one, sizeof one);
}

void SerialPort::clearCancel() {
    uint64_t v;
    // One read returns the whole counter and resets it: after three cancels it yields 3, and the
    // next read fails with EAGAIN and ends the loop. Draining comes before the flag is cleared, or
    // a new read could start and be cancelled by the old event.
    while (::read(impl_->cancelFd, &v, sizeof v) > 0) {
    }
    impl_->cancelled.store(false);
}

bool SerialPort::cancelled() const { return impl_->cancelled.load(); }

}  // namespace gp::serial

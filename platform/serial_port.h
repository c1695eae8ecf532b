#pragma once
// Serial ports: exclusive open, raw 8N1 line settings, bounded reads and
// writes that another thread can cancel.
//
// Implemented for Linux (termios) in serial_port_linux.cpp. What it offers:
// - open: read/write, non-blocking, close-on-exec, no controlling tty, and
//   exclusive (flock, plus TIOCEXCL as best effort): a port held by anyone
//   else does not open, nor a terminal in use, nor a pseudo-terminal that is
//   not the one its path gave the same opener before. System error codes are
//   errno values.
// - line settings: raw mode, 8 data bits, no parity, one stop bit, no flow
//   control, the receiver on and modem status ignored, the baud rate, DTR and
//   RTS. Pseudo-terminals carry no modem lines: the requested DTR/RTS state is
//   recorded and reported, and the failed ioctl is not an error.
// - the line settings found at open can be saved and put back.
// - read: waits until the requested count has arrived or the time-out has run
//   out (or, in FirstByte mode, until the first byte), -1 on hang-up, error or
//   cancel. write: all bytes or false with the count written.
// - cancel: sticky and thread-safe; every current and later read or write
//   fails at once until clearCancel.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace gp::serial {

class TtyMemory;

// Device path of a port name: a name without '/' is a device under /dev.
std::string devicePath(const std::string& portName);

struct LineSettings {
    int baud = 115200;
    bool dtr = true;
    bool rts = true;
};

enum class ReadMode {
    Full,       // wait for the whole count or the time-out
    FirstByte,  // wait up to the time-out for the first byte, then take what is there
};

// Every change of the line settings, for tests that follow the line state of
// a pseudo-terminal (which cannot show DTR and RTS to its other end).
struct LineEvent {
    std::string path;
    LineSettings settings;
};
using LineObserver = std::function<void(const LineEvent&)>;
// Installs (or with an empty function removes) the process-wide observer.
void setLineObserver(LineObserver observer);

class SerialPort {
public:
    // Opens the device path exclusively. nullptr and the errno value in `err`
    // when it cannot be opened (EBUSY when another open holds it). Never a
    // session's controlling terminal (EBUSY), nor, with the opener's
    // `memory`, through a path that gave a pseudo-terminal before, a new pair
    // that took its number (ENODEV): both refusals say why in `refusal`
    // (tty_identity.h).
    static std::unique_ptr<SerialPort> open(const std::string& path, int& err, TtyMemory* memory = nullptr,
                                            std::string* refusal = nullptr);
    // Closes without restoring the saved line settings.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& path() const;

    // Snapshot of the line settings (and modem lines where readable) as they
    // are now; restoreLineState puts the snapshot back.
    bool saveLineState(int& err);
    bool restoreLineState();

    // The current baud rate and the DTR/RTS state (as last requested where the
    // device cannot report it).
    bool readLineSettings(LineSettings& out, int& err);
    // Raw 8N1 without flow control at the given baud, DTR and RTS. Fails with
    // EINVAL on a baud rate the system has no setting for.
    bool applyLineSettings(const LineSettings& settings, int& err);

    // Bytes read (0 when nothing arrived), or -1 on hang-up, error or cancel.
    // A time-out of 0 returns what has already arrived.
    long read(uint8_t* buffer, size_t count, int timeoutMs, ReadMode mode = ReadMode::Full);
    // True only when every byte was written within the time-out. On false,
    // `written` holds the count written and `err` the errno value (0 when the
    // time-out ran out, ECANCELED after cancel).
    bool write(const uint8_t* data, size_t length, size_t& written, int& err,
               int timeoutMs = kDefaultWriteTimeoutMs);
    // Discards received and/or unsent bytes.
    bool purge(bool receive, bool transmit);
    // Bytes waiting to be read; fails (with `err`) when the port hung up, was
    // cancelled or the query fails.
    bool commStatus(size_t& queued, int& err);

    void cancel();
    void clearCancel();
    bool cancelled() const;

    // Generous: a 127-byte command needs about 130 ms at 9600 baud.
    static constexpr int kDefaultWriteTimeoutMs = 2000;

private:
    struct Impl;
    explicit SerialPort(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace gp::serial

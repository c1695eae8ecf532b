// SerialThread: construction, start/stop, the command ring and the port link.
#include "acquisition/serial_thread.h"

#include <cerrno>
#include <cstring>

#include "acquisition/serial_access.h"
#include "acquisition/serial_log.h"

using gp::serial::LineSettings;
using gp::serial::SerialPort;

// Opens and closes the serial port and carries bytes and commands between the UI thread and the
// worker. start() joins a finished worker, opens the port and then launches threadLoop; stop()
// clears running, takes the port out of portHandle, cancels it, and deletes it after the join.
// Port operations load that slot anew and report failure once it is empty. Commands travel through
// a ring with one writer, sendCommand, and one reader, the worker's poll pass.
SerialThread::SerialThread(MeterState& s, MeasurementQueue& q) : state(s), queue(q) {}

// Destroying a std::thread that is still joinable terminates the process, so the worker is joined
// here even when nobody called stop().
SerialThread::~SerialThread() { stop(); }

bool SerialThread::start(const std::string& portName, int baudRate) {
    // A port another window holds fails on every retry: these lines repeat.
    serialLog.limited("start() port=" + portName + " running=" + (running.load() ? "1" : "0") +
              " joinable=" + (worker.joinable() ? "1" : "0"));
    if (running.load()) {
        serialLog("  Already running, skipping");
        return false;
    }
    // A worker that ended its connection by itself has running false but is still joinable;
    // assigning a new thread over it below would terminate the process.
    if (worker.joinable()) {
        serialLog("  Joining previous thread...");
        worker.join();
        serialLog("  Joined");
    }
    if (!openPort(portName, baudRate)) {
        serialLog.limited("  openPort failed");
        return false;
    }
    // Commands queued for an earlier connection must not reach this device.
    commandReadIndex.store(commandWriteIndex.load(std::memory_order_acquire),
                           std::memory_order_release);
    // The old worker is joined, so this thread may move the reader's index and flag without racing
    // it.
    commandsPending.store(false);
    // A new connection is unidentified until its device answers, whatever an
    // earlier worker left behind.
    state.deviceType.store(DeviceType::Unknown);
    state.setTexts("", portName);
    // Set before the thread exists: a worker that found it false would take its first failure for
    // a stop.
    running.store(true);
    state.connected.store(true);
    worker = std::thread(&SerialThread::threadLoop, this);
    serialLog("  Connected and thread started on " + portName);
    return true;
}

namespace {

constexpr int kLocalWriteTimeoutMs = 200;

// Returns an instrument to local control; bounded, and silent on failure:
// the connection is ending either way.
void writeLocal(SerialPort& port) {
    static constexpr char kLocal[] = "SYST:LOC\n";
    // stop() may have cancelled this port to wake the worker; the cancel is lifted so this last
    // write can go out.
    port.clearCancel();
    size_t written = 0;
    int err = 0;
    port.write(reinterpret_cast<const uint8_t*>(kLocal), sizeof kLocal - 1, written, err,
               kLocalWriteTimeoutMs);
}

}  // namespace

void SerialThread::stop() {
    if (running.load()) {
        // Cleared before the cancel, so that the worker sees its failed read or write as a stop
        // and not as a disconnect.
        running.store(false);
        state.connected.store(false);
        SerialPort* taken = portHandle.exchange(nullptr);
        if (taken) taken->cancel();
        // The worker may still be using the raw pointer it loaded, so the port outlives the join.
        // localOnStop is also read only after it, since the worker sets that flag on its way out.
        if (worker.joinable()) worker.join();
        if (taken && localOnStop.exchange(false)) writeLocal(*taken);
        delete taken;
    } else if (worker.joinable()) {
        worker.join();
    }
    // Finds a port only when the branch above did not take it, as after a worker that ended by
    // itself.
    SerialPort* left = portHandle.exchange(nullptr);
    if (left) {
        if (localOnStop.exchange(false)) writeLocal(*left);
        left->restoreLineState();
        delete left;
    }
    localOnStop.store(false);
}

void SerialThread::sendCommand(const char* command) {
    if (!command || !running.load()) return;
    const size_t w = commandWriteIndex.load(std::memory_order_relaxed);
    // One slot stays free to tell full from empty, so 16 slots hold 15 commands. With w = 15, next
    // is 0, and the ring is full if the reader still stands at 0.
    const size_t next = (w + 1) % kRingSlots;
    if (next == commandReadIndex.load(std::memory_order_acquire)) {
        serialLog(std::string("Command queue full, dropping: ") + command);
        return;
    }
    // Copies at most 127 bytes, leaving room for the terminating zero; a longer command is cut
    // there, its line ending included.
    const size_t n = ::strnlen(command, kRingSlotSize - 1);
    std::memcpy(commandRing[w], command, n);
    commandRing[w][n] = '\0';
    commandWriteIndex.store(next, std::memory_order_release);
    // Raised after the index is published. The worker clears the flag before it reads the index,
    // so a command arriving in between is sent now or leaves the flag up for the next pass.
    commandsPending.store(true);
}

bool SerialThread::openPort(const std::string& portName, int baudRate) {
    int err = 0;
    std::string refusal;
    std::unique_ptr<SerialPort> port = SerialPort::open(gp::serial::devicePath(portName), err, &ttyMemory, &refusal);
    gp::serial::noteOpenResult(portName, err);
    if (!port) {
        if (!refusal.empty()) {
            serialLog.limited("Not opening " + portName + ": " + refusal);
            return false;
        }
        for (const std::string& line : gp::serial::openFailureLines(portName, err)) serialLog.limited(line);
        return false;
    }
    // Saved before any setting changes, because restoreLineState() puts this state back on
    // closing. Until the release below, the unique_ptr closes the port on each early return.
    if (!port->saveLineState(err)) {
        serialLog("tcgetattr failed on " + portName + " (error " + gp::serial::errorText(err) + ")");
        return false;
    }
    LineSettings settings;
    if (!port->readLineSettings(settings, err)) {
        serialLog("tcgetattr (2) failed on " + portName + " (error " + gp::serial::errorText(err) + ")");
        return false;
    }
    settings.baud = baudRate;
    settings.dtr = true;
    settings.rts = true;
    if (!port->applyLineSettings(settings, err)) {
        serialLog("tcsetattr failed on " + portName + " (error " + gp::serial::errorText(err) + ")");
        return false;
    }
    // The 150 ms settle and the second purge follow on the worker thread
    // (settleAfterOpen), before anything is sent: start() does not hold the
    // UI thread for them.
    port->purge(true, true);
    // Ownership passes to the slot; a port still there from an earlier connection is closed.
    delete portHandle.exchange(port.release());
    serialLog("Opened " + portName + " @ " + std::to_string(baudRate) + " baud");
    return true;
}

void SerialThread::closePort() {
    // The exchange decides who closes: if stop() already took the port, this finds null and leaves
    // it alone.
    SerialPort* port = portHandle.exchange(nullptr);
    if (!port) return;
    port->restoreLineState();
    delete port;
}

long SerialThread::readData(uint8_t* buffer, size_t count, int timeoutMs,
                            gp::serial::ReadMode mode) {
    SerialPort* port = portHandle.load();
    if (!port) return -1;
    return port->read(buffer, count, timeoutMs, mode);
}

bool SerialThread::writeCommand(const char* command) {
    const size_t length = std::strlen(command);
    SerialPort* port = portHandle.load();
    size_t written = 0;
    int err = 0;
    if (!port) return false;  // taken by stop: the connection is ending
    if (port->write(reinterpret_cast<const uint8_t*>(command), length, written, err)) return true;
    if (err == ECANCELED) return false;  // stop took the port; not a device fault
    // Tells a write that failed outright from one cut short, such as 2/6 for "FUNC?\n". Both
    // return false, and the poll pass then ends the connection.
    if (err != 0 && written == 0) {
        serialLog("write failed (error " + gp::serial::errorText(err) + ") cmd=" + command);
    } else {
        serialLog("Incomplete write (" + std::to_string(written) + "/" + std::to_string(length) +
                  ") cmd=" + command);
    }
    return false;
}

bool SerialThread::writeRaw(const uint8_t* data, size_t length) {
    SerialPort* port = portHandle.load();
    size_t written = 0;
    int err = 0;
    return port && port->write(data, length, written, err);
}

bool SerialThread::setPortBaudRate(int baudRate) {
    SerialPort* port = portHandle.load();
    if (!port) return false;
    LineSettings settings;
    int err = 0;
    if (!port->readLineSettings(settings, err)) {
        serialLog("setPortBaudRate: tcgetattr failed (error " + gp::serial::errorText(err) + ")");
        return false;
    }
    settings.baud = baudRate;
    if (!port->applyLineSettings(settings, err)) {
        serialLog("setPortBaudRate: tcsetattr failed (error " + gp::serial::errorText(err) + ")");
        return false;
    }
    return true;
}

bool SerialThread::setModemLines(bool dtr, bool rts) {
    SerialPort* port = portHandle.load();
    if (!port) return false;
    LineSettings settings;
    int err = 0;
    // Read first so that the baud rate and other settings go back unchanged.
    if (!port->readLineSettings(settings, err)) return false;
    settings.dtr = dtr;
    settings.rts = rts;
    return port->applyLineSettings(settings, err);
}

void SerialThread::restoreDefaultCdcLineState() { setModemLines(true, true); }

bool SerialThread::purgePort(bool receive, bool transmit) {
    SerialPort* port = portHandle.load();
    return port && port->purge(receive, transmit);
}

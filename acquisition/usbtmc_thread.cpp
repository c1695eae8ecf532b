/*
 * Looks for a USB multimeter and runs one connection at a time on the DeviceWorker thread: runPass
 * lists and opens a device, identifies it, takes the shared device flag, polls, then closes. A
 * query is a write of the SCPI text, a read request, and one bulk read, with bTag_ advancing
 * through them. The UsbtmcHandle lives on runPass's stack, so the device is used from the worker
 * thread alone. Other threads hand in commands through a queue under commandMutex_, while mode and
 * readings go out through state_ and queue_.
 */
#include "acquisition/usbtmc_thread.h"

#include <memory>
#include <vector>

#include "acquisition/scpi_models.h"
#include "acquisition/usbtmc_codec.h"
#include "acquisition/worker_kit.h"
#include "common/ascii.h"
#include "common/clock.h"
#include "common/device_text.h"
#include "common/tagged_log.h"
#include "platform/usb.h"

namespace {

constexpr gp::log::Tagged usbtmcLog{"[USBTMC] ", gp::log::Stream::Console};

// Serves both as the buffer size and as the byte count asked of the instrument; with the
// terminating NUL, a reply keeps at most 511 characters.
constexpr size_t kReplyCapacity = 512;
// The largest reply transfer we take: 4096 data bytes plus the header,
// rounded up to whole packets.
constexpr size_t kReceiveMinimum = 4096 + gp::usbtmc::kHeaderSize;
// This long wait does not delay stop(), because bulkRead is also given the `running` flag.
constexpr int kBulkInTimeoutMs = 10000;
// A stalled instrument must not hang the worker, so writes time out too.
constexpr int kBulkOutTimeoutMs = 5000;
// Late replies to earlier requests skipped while waiting for ours.
constexpr int kMaxConsecutiveErrors = 5;
constexpr uint64_t kFunctionEvery = 5;

// The first scan of the process prints the USB listing.
std::atomic<bool> g_first_scan{true};

std::string withoutLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

void printUsbListing() {
    gp::usb::Transport& t = gp::usb::transport();
    usbtmcLog("--- USB Device Diagnostics ---");
    std::vector<gp::usb::DeviceInfo> devices;
    std::string error;
    if (!t.enumerate(devices, error)) {
        usbtmcLog.error(std::string(t.name()) + " device listing failed: " + error);
        return;
    }
    for (const gp::usb::DeviceInfo& d : devices) {
        const std::string id = gp::ascii::upper(d.hardwareId);
        // Wider than isSiglentDevice on purpose of listing: a device with vendor F4EC but another
        // product is shown here too, with its problem code, although openSiglentDevice would pass
        // over it.
        if (id.find("F4EC") == std::string::npos && id.find("SIGLENT") == std::string::npos) continue;
        usbtmcLog("  Found: " + d.hardwareId + " | desc: " + d.description +
                         " | problem: " + std::to_string(d.problem));
    }
    usbtmcLog("  Total USB devices enumerated: " + std::to_string(devices.size()));
    // The second pass applies the same match rule as openSiglentDevice, so it shows which paths a
    // scan would try.
    bool any = false;
    for (const gp::usb::DeviceInfo& d : devices) {
        if (!gp::usbtmc::isSiglentDevice(d.hardwareId)) continue;
        usbtmcLog(std::string("  ") + t.name() + " interface found: " + d.path);
        any = true;
    }
    if (!any)
        usbtmcLog(std::string("  No ") + t.name() +
                         " device interfaces found for Siglent VID/PID");
    usbtmcLog("--- End Diagnostics ---");
}

}  // namespace

// One open instrument.
struct UsbtmcHandle {
    // Null until openSiglentDevice succeeds; the transfer helpers dereference it without a test,
    // so they need an open handle.
    std::unique_ptr<gp::usb::Device> device;
    uint8_t bulkOut = 0;
    uint8_t bulkIn = 0;
    std::string model;
    std::vector<uint8_t> rx;  // a whole number of bulk-in packets
};

namespace {

// Opens the first matching instrument that offers a bulk pair; false when
// none did.
bool openSiglentDevice(UsbtmcHandle& h) {
    gp::usb::Transport& t = gp::usb::transport();
    std::vector<gp::usb::DeviceInfo> devices;
    std::string error;
    // A listing failure looks the same to the caller as no instrument; the scan simply comes round
    // again.
    if (!t.enumerate(devices, error)) return false;
    for (const gp::usb::DeviceInfo& d : devices) {
        if (!gp::usbtmc::isSiglentDevice(d.hardwareId)) continue;
        usbtmcLog("Trying device path: " + d.path);
        std::unique_ptr<gp::usb::Device> device = t.open(d.path, error);
        if (!device) {
            usbtmcLog.error("Open failed: " + error);
            continue;
        }
        gp::usb::Endpoint in, out;
        // Bit 0x80 of a USB endpoint address marks the device-to-host direction. When a direction
        // has several endpoints, the last one listed is kept.
        for (const gp::usb::Endpoint& ep : device->bulkEndpoints()) (ep.address & 0x80 ? in : out) = ep;
        if (in.address == 0 || out.address == 0) continue;  // closed silently
        const size_t packet = in.maxPacketSize ? in.maxPacketSize : 64;
        // Rounds up to whole packets so that the last packet of a transfer always fits: with
        // 512-byte packets 4108 becomes 9 * 512 = 4608, with 64-byte packets 65 * 64 = 4160.
        h.rx.assign((kReceiveMinimum + packet - 1) / packet * packet, 0);
        // The handle takes ownership only after both endpoints are known, so a device that was
        // passed over leaves no half-filled handle.
        h.device = std::move(device);
        h.bulkIn = in.address;
        h.bulkOut = out.address;
        h.model = gp::usbtmc::siglentModel(d.hardwareId);
        return true;
    }
    return false;
}

void closeHandle(UsbtmcHandle& h) {
    h.device.reset();
    h.bulkIn = h.bulkOut = 0;
    h.model.clear();
}

void logTransferFailure(const UsbtmcHandle& h, const char* direction) {
    usbtmcLog.limited(std::string("Bulk ") + direction + " failed: " + h.device->lastError());
}

bool usbtmcWrite(UsbtmcHandle& h, uint8_t& bTag, const std::string& command) {
    const std::vector<uint8_t> msg = gp::usbtmc::encodeCommand(bTag, command);
    if (h.device->bulkWrite(h.bulkOut, msg.data(), msg.size(), kBulkOutTimeoutMs)) return true;
    logTransferFailure(h, "OUT");
    return false;
}

// -1 when a transfer failed, 0 when nothing usable arrived, else the length of
// the NUL-terminated reply in `buffer`. One read answers the request, whatever
// tag the reply carries.
int usbtmcRead(UsbtmcHandle& h, uint8_t& bTag, char* buffer, size_t capacity,
               const std::atomic<bool>& running) {
    // Leaves an empty string for the caller on the paths that return before decodeReply.
    buffer[0] = '\0';
    // USBTMC instruments send a reply only after being asked for it, so this request must go out
    // before the bulk read.
    const auto request = gp::usbtmc::encodeReadRequest(bTag, static_cast<uint32_t>(capacity));
    if (!h.device->bulkWrite(h.bulkOut, request.data(), request.size(), kBulkOutTimeoutMs)) {
        logTransferFailure(h, "OUT");
        return -1;
    }
    const int n = h.device->bulkRead(h.bulkIn, h.rx.data(), h.rx.size(), kBulkInTimeoutMs, running);
    // Other negative results also end as -1 but write no line here.
    if (n == gp::usb::kReadError) logTransferFailure(h, "IN");
    if (n < 0) return -1;
    return gp::usbtmc::decodeReply(h.rx.data(), static_cast<size_t>(n), buffer, capacity);
}

}  // namespace

void UsbtmcThread::sendCommand(const std::string& command) {
    std::lock_guard<std::mutex> lock(commandMutex_);
    commandQueue_.push_back(command);
}

// Holds the lock just for the pop, so a slow USB write never blocks a thread that calls
// sendCommand.
bool UsbtmcThread::takeCommand(std::string& command) {
    std::lock_guard<std::mutex> lock(commandMutex_);
    if (commandQueue_.empty()) return false;
    command = std::move(commandQueue_.front());
    commandQueue_.pop_front();
    return true;
}

// The lambda captures nothing, which lets it convert to the plain function pointer that
// WorkerThreadLines holds.
const gp::WorkerThreadLines UsbtmcThread::kThreadLines{"Thread started", "Thread exiting",
    [](std::string_view text) { usbtmcLog(text); }};

// The order matters: the flag is taken only after identification, so a device that fails it never
// blocks another source, and it is given back only after the connection has been cleaned up. Every
// way out after a successful open closes the handle.
int64_t UsbtmcThread::runPass(std::atomic<bool>& deviceConnected) {
    setStatus(WorkerStatus::Scanning);
    UsbtmcHandle h;
    usbtmcLog("Scanning for Siglent DMM...");
    // The exchange lets exactly one pass in the process print the listing, even if the worker is
    // restarted.
    if (g_first_scan.exchange(false)) printUsbListing();
    if (!openSiglentDevice(h)) return idleFor(2000);
    // Listing and opening take time, so a stop or another source's connection may have come in
    // since threadLoop looked at the flag.
    if (!running.load() || deviceConnected.load()) {
        closeHandle(h);
        return idleFor(0);
    }
    std::string idText;
    // A nonzero result is both the failure sign and the pause before the next scan.
    if (const int pauseMs = identify(h, idText)) {
        closeHandle(h);
        return idleFor(pauseMs);
    }
    // The flag is ours only if nobody took it since the check above.
    if (!gp::takeDeviceFlag(deviceConnected)) {
        closeHandle(h);
        return idleFor(0);
    }
    DeviceType type = SCPIParser::parseDeviceType(idText);
    // An instrument that passed identify but has no type of its own is still shown as a Siglent
    // meter.
    if (type == DeviceType::Unknown) type = DeviceType::SiglentDmm;
    announceConnection(type, idText, "USBTMC");
    usbtmcLog("Connected: " + idText);

    pollConnection(h);

    // Logged before closeHandle, which clears the model name.
    usbtmcLog("Disconnected from " + h.model);
    closeHandle(h);
    // Only `connected` goes: type, id and port keep the last instrument's
    // values until the next connection.
    state_.connected.store(false);
    // Released after `connected` is cleared; in the other order a source that connects in between
    // would have its own `connected` wiped.
    gp::releaseDeviceFlag(deviceConnected);
    return idleFor(0);
}

int UsbtmcThread::identify(UsbtmcHandle& h, std::string& idText) {
    constexpr int kAfterFailureMs = 2000;
    constexpr int kAfterUnknownMs = 3000;
    usbtmcLog("Opened " + h.model + " (" + gp::usb::transport().name() +
                     "), querying *IDN?...");
    // When a stop cuts this wait short, the pause returned here ends at once too, since it also
    // watches `running`.
    if (!gp::sleepWhileRunning(running, 200)) return kAfterFailureMs;
    // Tags restart for each instrument: \"*IDN?\" goes out with 1, its read request with 2, the
    // next command with 3.
    bTag_ = 1;
    char reply[kReplyCapacity];
    // An empty reply (0) counts as a failure here, unlike in the poll loop, because there is
    // nothing to identify.
    if (!usbtmcWrite(h, bTag_, "*IDN?\n") || usbtmcRead(h, bTag_, reply, sizeof reply, running) < 1) {
        // A stop can also end the read, and that is not worth an error line.
        if (running.load()) usbtmcLog.error("*IDN? query failed");
        return kAfterFailureMs;
    }
    const std::string text = gp::sanitizeDeviceText(reply);
    usbtmcLog("IDN: " + text);
    if (usbtmcIdentification(parser(), text, idText)) return 0;
    usbtmcLog.error("Unrecognized IDN: " + text);
    return kAfterUnknownMs;
}

void UsbtmcThread::pollConnection(UsbtmcHandle& h) {
    char reply[kReplyCapacity];
    MeterMode mode;
    // Sets the mode before the first reading is published. A failure here is not counted; the loop
    // asks FUNC? again in its first cycle.
    if (usbtmcWrite(h, bTag_, "FUNC?\n")) {
        const int n = usbtmcRead(h, bTag_, reply, sizeof reply, running);
        if (n >= 1 && parser().parseFUNC(reply, static_cast<size_t>(n), mode)) state_.mode.store(mode);
    }

    readCycleCount_ = 0;
    int errors = 0;
    readingWatch_.start();
    while (running.load()) {
        readingWatch_.check(usbtmcLog);
        sendQueuedCommands(h);
        const char* failed = nullptr;
        // Asks at counts 0, 5, 10 and so on. The count moves only after a cycle without a failure,
        // so a failed FUNC? is repeated in the next cycle.
        if (readCycleCount_ % kFunctionEvery == 0) {
            if (pollFunction(h))
                errors = 0;
            else
                failed = "FUNC?";  // READ? is skipped; the next cycle asks FUNC? again
        }
        if (!failed && !pollReading(h)) failed = "READ?";
        // Tested before counting, so a transfer cut short by a stop is not reported as a device
        // failure.
        if (!running.load()) break;
        if (!failed) {
            ++readCycleCount_;
            errors = 0;
            gp::sleepWhileRunning(running, 200);
            continue;
        }
        ++errors;
        usbtmcLog.status(std::string(failed) + " failed (errors=" + std::to_string(errors) + ")");
        // Leaving the loop ends the connection; runPass closes the handle and a later pass opens
        // the device afresh.
        if (errors >= kMaxConsecutiveErrors) break;
        gp::sleepWhileRunning(running, 500);
    }
}

void UsbtmcThread::sendQueuedCommands(UsbtmcHandle& h) {
    std::string command;
    // Commands still queued when `running` clears stay there for the next connection.
    while (running.load() && takeCommand(command)) {
        usbtmcLog.status("Sending command: " + withoutLineEnd(command));
        if (!command.empty() && command.back() != '\n') command += '\n';
        // No reply is read here. The command has already left the queue, so one whose write fails
        // is not sent again.
        usbtmcWrite(h, bTag_, command);
        gp::sleepWhileRunning(running, 100);
        // Makes the current cycle ask FUNC? before READ?, since the command may have changed the
        // measuring function.
        readCycleCount_ = 0;
    }
}

bool UsbtmcThread::pollFunction(UsbtmcHandle& h) {
    char reply[kReplyCapacity];
    if (!usbtmcWrite(h, bTag_, "FUNC?\n")) return false;
    const int n = usbtmcRead(h, bTag_, reply, sizeof reply, running);
    if (n < 0) return false;
    // The transfers worked, so an empty reply is no link error and the mode stays as it was. Text
    // that cannot be parsed is treated the same way below.
    if (n == 0) return true;
    MeterMode mode;
    if (parser().parseFUNC(reply, static_cast<size_t>(n), mode)) {
        // The exchange stores the new mode and returns the old one, so a line is logged only on a
        // change.
        const MeterMode before = state_.mode.exchange(mode);
        if (before != mode)
            usbtmcLog.status(std::string("Mode changed: ") + reply + " -> mode " +
                            std::to_string(static_cast<int>(mode)));
    } else {
        usbtmcLog.status(std::string("FUNC? unparsed: [") + reply + "]");
    }
    return true;
}

bool UsbtmcThread::pollReading(UsbtmcHandle& h) {
    char reply[kReplyCapacity];
    if (!usbtmcWrite(h, bTag_, "READ?\n")) return false;
    const int n = usbtmcRead(h, bTag_, reply, sizeof reply, running);
    if (n < 0) return false;
    MeasurementData reading;
    // An empty or unparsed reply keeps the link up but does not reach readingWatch_, which reports
    // if readings stay away.
    if (n == 0) return true;
    if (parser().parseLine(reply, static_cast<size_t>(n), reading)) {
        readingWatch_.reading();
        // The mode is left to pollFunction; the last value and sample count are still updated.
        gp::publishReading(state_, queue_, reading, {.mode = false});
    } else {
        gp::logDroppedReply(usbtmcLog, std::string_view(reply, static_cast<size_t>(n)));
    }
    return true;
}

bool usbtmcIdentification(SCPIParser& parser, const std::string& reply, std::string& idText) {
    if (parser.parseIDN(reply.data(), reply.size(), idText)) return true;
    // Only the search uses the upper-cased copy; idText receives the reply in its own case.
    const std::string upper = gp::ascii::upper(reply);
    for (const gp::ScpiModel& m : gp::kScpiModels) {
        if (m.usbtmc.foundIn(upper)) {
            idText = reply;
            return true;
        }
    }
    return false;
}

// Lists devices without opening them, so it does not need the worker or its handle.
bool siglentUsbtmcPresent() {
    std::vector<gp::usb::DeviceInfo> devices;
    std::string error;
    if (!gp::usb::transport().enumerate(devices, error)) return false;
    for (const gp::usb::DeviceInfo& d : devices)
        if (gp::usbtmc::isSiglentDevice(d.hardwareId)) return true;
    return false;
}

// PLD USB-C meter on the serial worker: identification and poll steps at
// 9600 baud, the device id, and the stand-alone probe.
#include <cstring>

#include "acquisition/device_kinds.h"
#include "acquisition/family_ids.h"
#include "acquisition/pld_hex.h"
#include "acquisition/serial_log.h"
#include "acquisition/serial_meter_probes.h"
#include "acquisition/serial_port_id.h"
#include "acquisition/serial_probe_port.h"
#include "acquisition/serial_thread.h"
#include "acquisition/worker_kit.h"
#include "common/clock.h"

namespace {

constexpr int kPldBaud = 9600;
constexpr int64_t kIdentifyMs = 2500;
constexpr int kListenReadMs = 80;
constexpr size_t kListenChunk = 256;
// At 9600 baud and ten bits to a byte, about 115 bytes arrive in 120 ms, so the 512-byte poll
// buffer leaves ample room.
constexpr int64_t kPollWindowMs = 120;
constexpr int kPollFirstReadMs = 4;
constexpr size_t kPollBuffer = 512;

// Decodes one line and stores its reading: false when the line holds none.
bool storeLine(MeterState& state, MeasurementQueue& queue, const char* line, size_t length) {
    // The decoded values are stored and queued only when valid, so a banner or a damaged line
    // leaves the state untouched.
    const PldReading r = pld_decode_line(line, length);
    if (!r.valid) return false;
    state.storePower(r.voltage, r.current, r.power);
    // Mode and lastValue stay as they were; the poll loop counts the sample.
    gp::publishReading(state, queue, makeReading(r.voltage, MeterMode::VoltsDC),
                       {.mode = false, .lastValue = false, .count = false});
    return true;
}

}  // namespace

std::string SerialThread::pldDeviceIdForPort(const std::string& port) {
    static constexpr gp::PortIdRule kRule{false, false, "port"};
    return std::string(kPldIdPrefix) + "USB-C Meter," + gp::portIdPart(port, kRule) + ",0";
}

// Listens for up to 2500 ms without sending a request. The port stays at 9600 baud when this
// returns, whether or not a meter was found, so a family tried afterwards has to set its own rate.
bool SerialThread::pldTryIdentify() {
    pldLineLength = 0;
    pldMode = false;
    setModemLines(true, true);
    if (!setPortBaudRate(kPldBaud)) {
        serialLog("PLD: setPortBaudRate(9600) failed");
        return false;
    }
    // Comes after the rate change, because bytes received at another baud rate are meaningless at
    // this one.
    purgePort(true, true);

    std::string text;
    text.reserve(512);
    bool byStream = false;
    bool byLine = false;
    const int64_t start = gp::steadyMs();
    while (!byStream && !byLine && gp::steadyMs() - start < kIdentifyMs) {
        if (!portOpen()) return false;
        uint8_t chunk[kListenChunk];
        const long n = readData(chunk, sizeof chunk, kListenReadMs);
        if (n < 0) return false;
        if (n == 0) continue;
        // Two ways to succeed: pld_listen recognises the stream itself, or the callback decodes a
        // line. The callback answers false after a hit; byLine holds the result of the latest
        // line, so it relies on no further line being handed over after that.
        byStream = pld_listen(text, pldLine, pldLineLength, chunk, static_cast<size_t>(n),
                              [&](const char* line, size_t length) {
                                  // Stores the reading at once, so the one that identifies the
                                  // meter is not lost.
                                  byLine = storeLine(state, queue, line, length);
                                  return !byLine;
                              });
    }
    if (!byStream && !byLine) return false;

    const std::string id = pldDeviceIdForPort(state.portNameCopy());
    state.setDeviceId(id);
    state.deviceType.store(DeviceType::PldUsbcMeter);
    pldMode = true;
    serialLog("Device: " + id + (byStream ? " (PLD USB-C stream)" : " (PLD USB-C hex)"));
    return true;
}

// Keeps reading for the whole 120 ms window even after a line has decoded, so one step can queue
// several readings. A closed port or a read error gives false, also when a line had been decoded
// before it.
bool SerialThread::pldPollOnce() {
    bool decoded = false;
    const int64_t start = gp::steadyMs();
    while (gp::steadyMs() - start < kPollWindowMs) {
        if (!portOpen()) return false;
        uint8_t buf[kPollBuffer];
        long n = readData(buf, sizeof buf, kPollFirstReadMs);
        if (n < 0) return false;
        if (n == 0) continue;
        size_t got = static_cast<size_t>(n);
        // After the short waiting read, reads without a wait add whatever else is there, until
        // nothing comes or the buffer is full.
        while (got < sizeof buf && portOpen()) {
            const long more = readData(buf + got, sizeof buf - got, 0);
            if (more <= 0) break;
            got += static_cast<size_t>(more);
        }
        pld_assemble_lines(pldLine, pldLineLength, buf, got, [&](const char* line, size_t length) {
            if (storeLine(state, queue, line, length)) {
                decoded = true;
            } else if (!pld_is_banner(line, length)) {
                gp::logDroppedReply(serialLog, std::string_view(line, length));
            }
            // Asks for the next line in every case: unlike identification, polling wants all the
            // readings in the buffer.
            return true;
        });
    }
    return decoded;
}

// Works on local buffers and only looks at the lines, so nothing is stored or queued. Its 3500 ms
// window is longer than the worker's 2500 ms.
std::string probeSerialPldUsbc(const std::string& port) {
    constexpr int64_t kListenMs = 3500;
    std::unique_ptr<gp::serial::SerialPort> link = gp::openProbePort(port, kPldBaud);
    if (!link) return {};
    std::string text;
    text.reserve(512);
    char line[kPldLineCapacity];
    size_t lineLength = 0;
    bool found = false;
    const int64_t start = gp::steadyMs();
    while (!found && gp::steadyMs() - start < kListenMs) {
        uint8_t chunk[kPollBuffer];
        const long n = link->read(chunk, sizeof chunk, kListenReadMs);
        if (n < 0) break;
        if (n == 0) continue;
        const bool byStream =
            pld_listen(text, line, lineLength, chunk, static_cast<size_t>(n),
                       [&](const char* l, size_t length) {
                           // The length is tested first, so memcmp does not look beyond a line
                           // shorter than six bytes.
                           found = pld_decode_line(l, length).valid ||
                                   (length >= 6 && std::memcmp(l, "PLDUCM", 6) == 0);
                           return !found;
                       });
        // Keeps a hit made by the callback when the stream test itself said no.
        found = found || byStream;
    }
    return found ? deviceKind(DeviceType::PldUsbcMeter).probedName : std::string();
}

// MBM (INA260) text meter on the serial worker: identification and poll
// steps, the device id, and the stand-alone probe. Each voltage line is the
// meter's reading (Volts DC), queued like the other power meters' readings.
#include "acquisition/device_kinds.h"
#include "acquisition/family_ids.h"
#include "acquisition/mbm_text.h"
#include "acquisition/serial_log.h"
#include "acquisition/serial_meter_probes.h"
#include "acquisition/serial_port_id.h"
#include "acquisition/serial_probe_port.h"
#include "acquisition/serial_thread.h"
#include "acquisition/worker_kit.h"
#include "common/clock.h"

namespace {

constexpr int64_t kIdentifyMs = 4000;
constexpr int64_t kProbeMs = 2500;
constexpr int kListenReadMs = 80;
constexpr int kPollReads = 48;
constexpr int kPollFirstReadMs = 5;

}  // namespace

// "/dev/ttyUSB0" gives the prefix followed by "Main Board Medic,ttyUSB0,0". The rule drops dashes,
// blanks and dots, so port names that differ only in those share one id.
std::string SerialThread::mbmDeviceIdForPort(const std::string& port) {
    static constexpr gp::PortIdRule kRule{false, false, "port"};
    return std::string(kMbmIdPrefix) + "Main Board Medic," + gp::portIdPart(port, kRule) + ",0";
}

// Sends nothing: the meter is recognised from the text it sends by itself. `text` and `progress`
// outlive each read, so a line may be split between chunks and the lines that identify the meter
// may come in different ones.
bool SerialThread::mbmTryIdentify() {
    purgePort(true, false);
    mbmMode = false;
    mbmLineLength = 0;
    MbmIdProgress progress;
    std::string text;
    text.reserve(512);
    bool found = false;
    const int64_t start = gp::steadyMs();
    while (!found && running.load() && gp::steadyMs() - start < kIdentifyMs) {
        char chunk[384];
        const long n = readData(reinterpret_cast<uint8_t*>(chunk), sizeof chunk, kListenReadMs);
        if (n < 0) return false;
        found = mbm_take_id_lines(text, chunk, static_cast<size_t>(n), &state, progress);
    }
    if (!found) return false;

    const std::string id = mbmDeviceIdForPort(state.portNameCopy());
    state.setDeviceId(id);
    state.deviceType.store(DeviceType::MbmMeter);
    mbmMode = true;
    serialLog("Device: " + id + " (MBM Meter - INA260 text)");
    return true;
}

// Builds lines byte by byte in mbmLine, where an unfinished line waits for the next poll. True
// when at least one line was recognised, even if a later read fails.
bool SerialThread::mbmPollOnce() {
    bool recognised = false;
    for (int r = 0; r < kPollReads && portOpen(); ++r) {
        uint8_t buf[1024];
        const long n = readData(buf, sizeof buf, r == 0 ? kPollFirstReadMs : 0);
        if (n <= 0) break;
        for (long k = 0; k < n; ++k) {
            const char c = static_cast<char>(buf[k]);
            // Skipping the carriage return lets both "\r\n" and a bare "\n" end a line; empty
            // lines are passed over.
            if (c == '\r') continue;
            if (c == '\n') {
                if (mbmLineLength == 0) continue;
                mbmLine[mbmLineLength] = '\0';
                // Only the length is reset; the text stays in place for the parse and for the log
                // line below.
                mbmLineLength = 0;
                MbmLineKind kind;
                if (mbm_process_text_line(mbmLine, &state, nullptr, &kind)) recognised = true;
                // The reading is taken from `state`, so this has to come after the parse that put
                // the voltage there.
                if (kind.voltage)
                    gp::publishReading(state, queue, makeReading(state.voltage.load(), MeterMode::VoltsDC),
                                       {.count = false});  // the poll loop counts the sample
                if (kind.damaged) gp::logDroppedReply(serialLog, mbmLine);
            } else if (mbmLineLength < sizeof mbmLine - 1) {
                mbmLine[mbmLineLength++] = c;
            } else {
                // An overlong line is given up together with the byte that did not fit, and
                // counted as one error. Collecting starts again with the next byte.
                mbmLineLength = 0;
                state.errorCount.fetch_add(1);
            }
        }
    }
    return recognised;
}

std::string probeSerialMbmMeter(const std::string& port, int baud) {
    std::unique_ptr<gp::serial::SerialPort> link = gp::openProbePort(port, baud);
    if (!link) return {};
    // Carries what has been recognised from chunk to chunk, since a voltage and a current line
    // need not arrive together.
    MbmIdProgress progress;
    std::string text;
    text.reserve(512);
    const int64_t start = gp::steadyMs();
    while (gp::steadyMs() - start < kProbeMs) {
        char chunk[320];
        const long n = link->read(reinterpret_cast<uint8_t*>(chunk), sizeof chunk, kListenReadMs);
        // A read error and an expired window end alike, in an empty name.
        if (n < 0) break;
        if (mbm_take_id_lines(text, chunk, static_cast<size_t>(n), nullptr, progress))
            return deviceKind(DeviceType::MbmMeter).probedName;
    }
    return {};
}

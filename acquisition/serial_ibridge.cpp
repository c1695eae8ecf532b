// Qianli iBridge A3 on the serial worker: identification (device-information
// request) and poll steps (after the telemetry request), and the stand-alone
// probe. Its bus voltage is the meter's reading (Volts DC), queued like the
// other power meters' readings.
#include "acquisition/device_kinds.h"
#include "acquisition/ibridge_stream.h"
#include "acquisition/serial_log.h"
#include "acquisition/serial_meter_probes.h"
#include "acquisition/serial_probe_port.h"
#include "acquisition/serial_thread.h"
#include "acquisition/worker_kit.h"
#include "common/clock.h"

namespace {

constexpr int64_t kIdentifyMs = 1500;
constexpr int64_t kProbeMs = 2500;
constexpr int kListenReadMs = 80;
constexpr size_t kReadChunk = 256;
// Bounds one poll step to 48 reads of 256 bytes, 12288 bytes in all, so a meter that sends without
// pause cannot hold the worker here.
constexpr int kPollReads = 48;
constexpr int kPollFirstReadMs = 5;

}  // namespace

// Asks once and then listens for up to 1500 ms. Either device information or a recognised reading
// identifies the meter; the first supplies the id, the second leaves it to be built from the port
// name. The mode flag is cleared first and set only on success.
bool SerialThread::ibridgeTryIdentify() {
    purgePort(true, true);
    ibridgeMode = false;
    ibridgeLineLength = 0;
    ibridgePacketLength = 0;
    writeRaw(kIbridgeDeviceInfoRequest, sizeof kIbridgeDeviceInfoRequest);

    std::string info;
    bool found = false;
    const int64_t start = gp::steadyMs();
    while (!found && running.load() && portOpen() && gp::steadyMs() - start < kIdentifyMs) {
        uint8_t chunk[kReadChunk];
        const long n = readData(chunk, sizeof chunk, kListenReadMs);
        if (n < 0) return false;
        if (n == 0) continue;
        // Packets and lines may be split over reads, so the bytes are added to the member buffer
        // and the scan goes over what has gathered so far.
        ibridge_append(ibridgePacketBuffer, ibridgePacketLength, chunk, static_cast<size_t>(n));
        const std::string before = info;
        const bool took = ibridge_scan_buffer(nullptr, ibridgePacketBuffer, ibridgePacketLength,
                                              ibridgeLine, ibridgeLineLength, sizeof ibridgeLine,
                                              &info);
        // Device information is tested before `took`, so when one chunk brings both, the meter's
        // own text becomes the id.
        if (!info.empty() && info != before) {
            found = true;
        } else if (took) {
            info = ibridgeDeviceIdForPort(state.portNameCopy());
            found = true;
        }
    }
    if (!found) return false;

    state.setDeviceId(info);
    state.deviceType.store(DeviceType::IbridgeA3);
    ibridgeMode = true;
    // Polling depends on this request having been sent. The lengths are reset after it so that the
    // first poll does not continue a packet or line begun during identification.
    writeRaw(kIbridgeTelemetryRequest, sizeof kIbridgeTelemetryRequest);
    ibridgePacketLength = 0;
    ibridgeLineLength = 0;
    serialLog("Device: " + info + " (Qianli iBridge A3)");
    return true;
}

// The first read waits up to 5 ms and the later ones only take what is already there, so the step
// ends at the first empty read. A read error ends it the same way, and the result still tells
// whether an earlier chunk held a reading.
bool SerialThread::ibridgePollOnce() {
    static constexpr auto dropped = [](std::string_view line) { gp::logDroppedReply(serialLog, line); };
    const IbridgeSink sink{&queue, dropped};
    bool took = false;
    for (int r = 0; r < kPollReads && portOpen(); ++r) {
        uint8_t chunk[kReadChunk];
        const long n = readData(chunk, sizeof chunk, r == 0 ? kPollFirstReadMs : 0);
        if (n <= 0) break;
        ibridge_append(ibridgePacketBuffer, ibridgePacketLength, chunk, static_cast<size_t>(n));
        if (ibridge_scan_buffer(&state, ibridgePacketBuffer, ibridgePacketLength, ibridgeLine,
                                ibridgeLineLength, sizeof ibridgeLine, nullptr, &sink))
            took = true;
    }
    return took;
}

std::string probeSerialIbridgeA3(const std::string& port, int baud) {
    std::unique_ptr<gp::serial::SerialPort> link = gp::openProbePort(port, baud);
    if (!link) return {};
    size_t written = 0;
    int err = 0;
    link->write(kIbridgeDeviceInfoRequest, sizeof kIbridgeDeviceInfoRequest, written, err);

    // The buffers are local and the scan gets no state, so a probe does not disturb the worker's
    // own meter session.
    uint8_t packets[kIbridgeBufferCapacity];
    size_t packetLength = 0;
    char line[kIbridgeLineCapacity];
    size_t lineLength = 0;
    std::string info;
    const int64_t start = gp::steadyMs();
    while (gp::steadyMs() - start < kProbeMs) {
        uint8_t chunk[kReadChunk];
        const long n = link->read(chunk, sizeof chunk, kListenReadMs);
        if (n < 0) return {};
        if (n == 0) continue;
        ibridge_append(packets, packetLength, chunk, static_cast<size_t>(n));
        const std::string before = info;
        const bool took =
            ibridge_scan_buffer(nullptr, packets, packetLength, line, lineLength, sizeof line, &info);
        // The name is fixed, so device information and a reading count alike here. Returning
        // destroys `link`, which closes the port.
        if ((!info.empty() && info != before) || took) return deviceKind(DeviceType::IbridgeA3).probedName;
    }
    return {};
}

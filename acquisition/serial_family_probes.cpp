// The short stand-alone probes of the background serial probe that ask the
// instrument: the OWON-family "*IDN?", the AVHzY requests and the Riden
// register read. The streaming meters' probes sit with their sessions.
#include <chrono>
#include <thread>

#include "acquisition/avhzy_frames.h"
#include "acquisition/device_kinds.h"
#include "acquisition/riden_modbus.h"
#include "acquisition/scpi_parser.h"
#include "acquisition/serial_meter_probes.h"
#include "acquisition/serial_probe_port.h"

namespace {

constexpr int kProbeBaud = 115200;
constexpr int kScpiReplyWaitMs = 800;
constexpr int kAvhzyReplyWaitMs = 600;
constexpr int kRidenReplyMs = 1000;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reduces the port's write to success or failure; the byte count and the error code are dropped,
// as a probe gives up either way.
bool writeAll(gp::serial::SerialPort& port, const uint8_t* data, size_t length) {
    size_t written = 0;
    int err = 0;
    return port.write(data, length, written, err);
}

}  // namespace

std::string probeSerialOwonIdn(const std::string& port) {
    std::unique_ptr<gp::serial::SerialPort> link = gp::openProbePort(port, kProbeBaud);
    if (!link) return {};
    // The array holds a closing zero byte, which is not sent: seven bytes less one leaves the six
    // of the query.
    static constexpr char kIdn[] = "*IDN?\n";
    if (!writeAll(*link, reinterpret_cast<const uint8_t*>(kIdn), sizeof kIdn - 1)) return {};
    // Gives the reply time to build up, since the single read below is not repeated to fetch a
    // remainder.
    pause(200);
    // Zero-filled, with one byte kept back from the read, so the text ends in a zero byte even
    // when the buffer fills.
    char reply[512] = {};
    const long n = link->read(reinterpret_cast<uint8_t*>(reply), sizeof reply - 1, kScpiReplyWaitMs,
                              gp::serial::ReadMode::FirstByte);
    // Closes the port before the reply is judged, so it is held no longer than needed.
    link.reset();
    if (n <= 0) return {};
    const std::string text(reply);  // up to the first zero byte
    return SCPIParser::isOwonFamilyIdn(text) ? text : std::string();
}

std::string probeSerialAvhzy(const std::string& port) {
    // AVHzY meters want DTR off.
    std::unique_ptr<gp::serial::SerialPort> link = gp::openProbePort(port, kProbeBaud, false);
    if (!link) return {};
    if (!writeAll(*link, kAvhzyGetMeterData.bytes, kAvhzyGetMeterData.length)) return {};
    pause(150);
    uint8_t reply[kAvhzyLegacyReplyCapacity] = {};
    long n = link->read(reply, sizeof reply, kAvhzyReplyWaitMs, gp::serial::ReadMode::FirstByte);
    if (n < 0) return {};
    // Enough bytes for a legacy reply settle the matter here: an implausible one gives "" and the
    // framed poll is not tried.
    if (static_cast<size_t>(n) >= kAvhzyLegacyReplyBytes) {
        // The worker's rule: a meter it would not take is not named here.
        AvhzyValues r;
        const bool plausible = avhzy_decode_legacy_reply(reply, static_cast<size_t>(n), r) &&
                               avhzy_legacy_reading_plausible(r);
        return plausible ? deviceKind(DeviceType::AvhzyUsbMeter).probedName : std::string();
    }
    // Removes the rest of a short answer, so that byte 0 of the next read can be tested as the
    // start of a frame.
    link->purge(true, true);
    // Has room for a payload of at most four bytes; a longer poll payload needs a larger array.
    uint8_t request[kAvhzyFrameOverhead + 4];
    const size_t length = avhzy_build_frame(kAvhzyLegacyPoll.bytes, kAvhzyLegacyPoll.length, request);
    if (!writeAll(*link, request, length)) return {};
    pause(200);
    n = link->read(reply, sizeof reply, kAvhzyReplyWaitMs, gp::serial::ReadMode::FirstByte);
    // Only the length and the start byte are tested, with no decoding: seven bytes that begin with
    // kAvhzyFrameStart are enough. A read error is negative and fails the same test.
    return n > 6 && reply[0] == kAvhzyFrameStart ? deviceKind(DeviceType::AvhzyUsbMeter).probedName : std::string();
}

RidenProbeResult probeSerialRiden(const std::string& port) {
    std::unique_ptr<gp::serial::SerialPort> link = gp::openProbePort(port, kProbeBaud);
    if (!link) return {};
    uint16_t registers[4] = {};
    // Both strings are built from the same four registers, so they are either both filled or both
    // empty.
    if (!RidenModbus::tryProbePort(*link, registers, kRidenReplyMs)) return {};
    return {RidenModbus::makeDeviceIdString(registers), RidenModbus::modelName(registers[RidenModbus::kModel])};
}

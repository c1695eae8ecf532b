// JSON power meter stream on the serial worker: identification and poll
// steps, and the stand-alone probe. The meter is never sent anything.
#include "acquisition/device_kinds.h"
#include "acquisition/family_ids.h"
#include "acquisition/serial_log.h"
#include "acquisition/serial_meter_probes.h"
#include "acquisition/serial_port_id.h"
#include "acquisition/serial_probe_port.h"
#include "acquisition/serial_thread.h"
#include "acquisition/worker_kit.h"
#include "acquisition/uul_json.h"
#include "common/clock.h"

namespace {

constexpr int64_t kIdentifyMs = 2500;
constexpr int kIdentifyReadMs = 80;
constexpr int64_t kPollWindowMs = 120;
constexpr int kPollReadMs = 35;
constexpr size_t kWindowLimit = 3840;
constexpr size_t kWindowKeep = 512;

// Takes the current first while storePower() takes the voltage first; both are doubles, so a swap
// would still compile. The power is worked out from the one sample: 5.0 V and 2.0 A give 10 W.
void uul_apply_telemetry(MeterState& state, MeasurementQueue& queue, double current,
                         double voltage) {
    state.storePower(voltage, current, voltage * current);
    // The poll loop counts the sample.
    gp::publishReading(state, queue, makeReading(voltage, MeterMode::VoltsDC), {.count = false});
}

void logDroppedObject(std::string_view object) { gp::logDroppedReply(serialLog, object); }

// Apart from fixed text the id depends on the port name alone; nothing the meter sent goes into
// it.
std::string uulDeviceIdForPort(const std::string& port) {
    static constexpr gp::PortIdRule kRule{true, true, "unknown"};
    return std::string(kUulIdPrefix) + "POWER METER," + gp::portIdPart(port, kRule) + ",0";
}

}  // namespace

// Starts with an empty buffer; the first telemetry object that parses within 2.5 s identifies the
// meter. Bytes still in uulBuffer then stay there for uulPollOnce().
bool SerialThread::uulTryIdentify() {
    uulLength = 0;
    uulMode = false;
    const int64_t start = gp::steadyMs();
    while (gp::steadyMs() - start < kIdentifyMs) {
        uul_window(uulBuffer, uulLength, kWindowLimit, kWindowKeep);
        const long n = readData(uulBuffer + uulLength, sizeof uulBuffer - uulLength, kIdentifyReadMs);
        // A negative count has to leave here, as the cast below would turn it into a huge length.
        // Zero falls through and the loop listens on.
        if (n < 0) return false;
        uulLength += static_cast<size_t>(n);
        double current = 0.0;
        double voltage = 0.0;
        if (!uul_next_telemetry(uulBuffer, uulLength, current, voltage)) continue;
        const std::string id = uulDeviceIdForPort(state.portNameCopy());
        state.setDeviceId(id);
        state.deviceType.store(DeviceType::JsonPowerMeter);
        // Makes activeFamily() pick this meter's row, so threadLoop() goes on with uulPollOnce().
        uulMode = true;
        uul_apply_telemetry(state, queue, current, voltage);
        serialLog("Device: " + id + " (POWER METER JSON)");
        return true;
    }
    return false;
}

bool SerialThread::uulPollOnce() {
    bool wrote = false;
    const int64_t start = gp::steadyMs();
    // The time is checked only before a read, so a pass can overrun: a 35 ms read begun at 119 ms
    // may end near 154 ms.
    while (gp::steadyMs() - start < kPollWindowMs) {
        uul_window(uulBuffer, uulLength, kWindowLimit, kWindowKeep);
        if (!portOpen()) return false;
        const long n = readData(uulBuffer + uulLength, sizeof uulBuffer - uulLength, kPollReadMs);
        // The pass then counts as one without data, even if an earlier read in it applied
        // readings.
        if (n < 0) return false;
        uulLength += static_cast<size_t>(n);
        double current = 0.0;
        double voltage = 0.0;
        // One read can bring several objects; all are applied in order, so the state ends up with
        // the newest.
        while (uul_next_telemetry(uulBuffer, uulLength, current, voltage, logDroppedObject)) {
            uul_apply_telemetry(state, queue, current, voltage);
            wrote = true;
        }
    }
    return wrote;
}

// Works on its own port and buffer and touches no worker state. The empty string stands for a port
// that did not open, a read error and a silent line alike.
std::string probeSerialPowerMaxJson(const std::string& port, int baud) {
    constexpr int64_t kListenMs = 2000;
    constexpr size_t kCollectLimit = 1920;
    std::unique_ptr<gp::serial::SerialPort> link = gp::openProbePort(port, baud);
    if (!link) return {};
    uint8_t collected[2048];
    size_t length = 0;
    const int64_t start = gp::steadyMs();
    while (gp::steadyMs() - start < kListenMs) {
        uul_window(collected, length, kCollectLimit, kWindowKeep);
        const long n = link->read(collected + length, sizeof collected - length, kIdentifyReadMs);
        if (n < 0) break;
        length += static_cast<size_t>(n);
        double current = 0.0;
        double voltage = 0.0;
        if (uul_next_telemetry(collected, length, current, voltage))
            return deviceKind(DeviceType::JsonPowerMeter).probedName;
    }
    return {};
}

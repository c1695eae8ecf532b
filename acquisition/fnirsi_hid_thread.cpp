/*
 * Finds a FNIRSI meter over HID, starts its data stream and feeds the reading queue and the shared
 * model until the meter fails or the worker is stopped. Each pass scans, opens a meter, claims the
 * device flag and then stays in the stream loop; afterwards it closes the device before ending the
 * connection. The two outputs run at different rates: the queue gets the voltage of each decoded
 * sample, while the model is refreshed at most once per 200 ms.
 */
#include "acquisition/fnirsi_hid_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "acquisition/fnirsi_report.h"
#include "acquisition/worker_kit.h"
#include "common/tagged_log.h"
#include "platform/hid.h"

namespace {

constexpr gp::log::Tagged fnirsiLog{"[FNIRSI] ", gp::log::Stream::Console};

constexpr auto kKeepAlivePeriod = std::chrono::seconds(1);
constexpr auto kStatePeriod = std::chrono::milliseconds(200);  // the model's power, D+/D- and temperature

using Clock = std::chrono::steady_clock;

constexpr uint16_t kFnirsiVendor = 0x2E3C;

struct FnirsiModel {
    uint16_t productId;
    const char* name;
};
constexpr FnirsiModel kFnirsiModels[] = {
    {0x5558, "FNB58"},
    {0x5555, "FNB58"},
    {0x0049, "FNB48S"},
};

// Serves both as the scan filter and as the name lookup: null means the device is not one of these
// meters. runPass builds a std::string from the result, so it relies on the opened device being
// one this filter accepted.
const char* modelName(const gp::hid::DeviceInfo& d) {
    if (d.vendorId != kFnirsiVendor) return nullptr;
    for (const auto& m : kFnirsiModels)
        if (m.productId == d.productId) return m.name;
    return nullptr;
}

gp::hid::Opened openMeter() {
    return gp::hid::openFirst([](const gp::hid::DeviceInfo& d) { return modelName(d) != nullptr; },
                              kFnirsiVendor);
}

// Sends one packet as a 65-byte output report (id 0). At most 64 bytes of
// `packet` are copied; the rest of the report is zero. On Linux a write the
// device does not take can block in the kernel for about 5 s.
bool hidWrite(gp::hid::Device& device, const uint8_t* packet, size_t length) {
    uint8_t report[1 + kFnirsiPacketSize] = {};
    std::memcpy(report + 1, packet, std::min(length, kFnirsiPacketSize));
    return device.write(report, sizeof report) > 0;
}

bool sendCommand(gp::hid::Device& device, uint8_t kind) {
    const auto p = fnirsiCommand(kind);
    return hidWrite(device, p.data(), p.size());
}

}  // namespace

const gp::WorkerThreadLines FnirsiHIDThread::kThreadLines{"Thread started", "Thread exited",
    [](std::string_view text) { fnirsiLog(text); }};

int64_t FnirsiHIDThread::runPass(std::atomic<bool>& connected) {
    setStatus(WorkerStatus::Scanning);
    fnirsiLog("Scanning for USB power meters...");
    gp::hid::Opened meter = openMeter();
    if (!meter.device) return idleFor(2000);
    const std::string model = modelName(meter.info);
    // Taken at the moment of connecting: another source may have won the
    // device since the flag was looked at.
    if (!running.load() || !gp::takeDeviceFlag(connected)) {
        // The meter is closed before idling, so this worker does not hold it open while another
        // source has the flag.
        meter.device.reset();
        return idleFor(1000);
    }
    fnirsiLog("Connected to " + model);
    announceConnection(DeviceType::FnirsiUsbMeter, model + " (USB)", "HID");

    stream(*meter.device);

    meter.device.reset();
    fnirsiLog("Disconnected");
    // The live values go to zero so that the model does not keep showing the last voltage of a
    // meter that is gone.
    endConnection(connected, [this] {
        for (auto* v : {&state_.voltage, &state_.current, &state_.power, &state_.dataPlusVolts,
                        &state_.dataMinusVolts, &state_.temperatureC})
            v->store(0.0);
    });
    return 2000;
}

void FnirsiHIDThread::stream(gp::hid::Device& dev) {
    // The results of the start commands are not looked at; a device that does not answer shows up
    // in the loop, as a failed keep-alive or as read errors.
    sendCommand(dev, kFnirsiStart1);
    pauseMs(100);
    sendCommand(dev, kFnirsiStart2);
    pauseMs(100);

    auto lastKeepAlive = Clock::now();
    auto lastStateUpdate = lastKeepAlive;
    int readErrors = 0;
    uint8_t report[1 + kFnirsiPacketSize];
    uint8_t packet[kFnirsiPacketSize];
    std::array<FnirsiSample, 4> samples;
    gp::ReadingWatch watch;
    watch.start();
    while (running.load()) {
        watch.check(fnirsiLog);
        if (Clock::now() - lastKeepAlive >= kKeepAlivePeriod) {
            if (!sendCommand(dev, kFnirsiKeepAlive)) {
                fnirsiLog.error("Write error: " + dev.lastError());
                fnirsiLog.error("Write failed - disconnect");
                return;
            }
            lastKeepAlive = Clock::now();
        }
        // The time-out keeps the loop turning while the meter is silent, so `running` and the
        // keep-alive are still checked.
        const int n = dev.read(report, sizeof report, 200);
        if (n < 0) {
            // Ten failures in a row are tolerated and the eleventh ends the stream. A time-out
            // neither counts as a failure nor clears the count; a read that brings data clears it.
            if (++readErrors > 10) {
                fnirsiLog.error("Last read error: " + dev.lastError());
                fnirsiLog.error("Too many read errors - disconnect");
                return;
            }
            continue;
        }
        if (n <= 1) continue;  // time-out, or an id byte alone
        const size_t len = std::min<size_t>(n - 1, kFnirsiPacketSize);
        std::memcpy(packet, report + 1, len);
        readErrors = 0;
        // A full report is 65 bytes, the id and 64 of packet. After a shorter one the tail of
        // `packet` still holds older bytes, so it must not be decoded.
        if (n < 65 || !fnirsiDecodeDataReport(packet, len, samples)) continue;

        watch.reading();
        for (const auto& s : samples)
            gp::publishReading(state_, queue_, makeReading(s.voltage, MeterMode::VoltsDC),
                               {.mode = false, .lastValue = false});
        const auto now = Clock::now();
        if (now - lastStateUpdate >= kStatePeriod) {
            // The fourth sample stands for the whole report. The peaks are updated from here, so
            // they follow these slower samples and not each queued one.
            const FnirsiSample& s = samples[3];
            state_.storePower(s.voltage, s.current, s.voltage * s.current);
            state_.dataPlusVolts.store(s.dataPlus);
            state_.dataMinusVolts.store(s.dataMinus);
            state_.temperatureC.store(s.temperatureC);
            state_.mode.store(MeterMode::VoltsDC);
            state_.lastValue.store(s.voltage);
            lastStateUpdate = now;
        }
    }
}

bool fnirsiMeterUsbPresent() {
    // The open is closed again when `meter` goes out of scope.
    return openMeter().device != nullptr;
}

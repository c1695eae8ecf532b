// Riden Modbus power supplies on the serial worker: identification, polling
// (the output voltage queued as the supply's reading), the UI's power-supply
// commands as register writes, and the keypad unlock.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "acquisition/riden_modbus.h"
#include "acquisition/serial_log.h"
#include "acquisition/serial_thread.h"
#include "acquisition/worker_kit.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kIdentifyWindowMs = 1800;
constexpr int kPollWindowMs = 800;
constexpr int kPollReadMs = 80;
constexpr int kAckWindowMs = 300;
constexpr int kAckByteMs = 50;
constexpr uint16_t kPollStart = 4;
constexpr uint16_t kPollCount = 38;  // registers 4 to 41
constexpr int kRelockIntervalMs = 200;

void trimRight(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = '\0';
}

// The number at the start of `rest` (0 when there is none) times `scale`,
// rounded half away from zero and limited to a register's range.
uint16_t scaledRegister(const char* rest, int scale) {
    char* end = nullptr;
    double v = std::strtod(rest, &end);
    if (end == rest || !std::isfinite(v)) v = 0.0;
    const double scaled = std::round(v * scale);
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 65535.0) return 65535;
    return static_cast<uint16_t>(scaled);
}

// The time-out of the next read of a reply window ending at `end`: at most
// `stepMs`, and 0 once the window is over. Bytes that came within the window
// count even when this thread runs only after its end (a busy machine may
// not run it for a while): the window closes on a read that takes what is
// there without waiting.
int windowReadMs(Clock::time_point end, int stepMs) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, stepMs)) : 0;
}

}  // namespace

bool SerialThread::ridenTryIdentify() {
    ridenMode = false;
    ridenModel = 0;
    ridenScale = {};
    ridenScaleKnown = false;

    purgePort(true, true);
    uint8_t request[8];
    RidenModbus::buildReadHolding(RidenModbus::kSlave, RidenModbus::kModel, 4, request);
    if (!writeRaw(request, sizeof request)) return false;

    uint8_t buffer[256];
    size_t have = 0;
    uint16_t regs[4]{};
    const auto end = Clock::now() + milliseconds(kIdentifyWindowMs);
    while (Clock::now() < end && running.load() && portOpen()) {
        if (have == sizeof buffer) have = 0;
        const long n = readData(buffer + have, sizeof buffer - have, 100, gp::serial::ReadMode::FirstByte);
        if (n < 0) return false;
        have += static_cast<size_t>(n);
        size_t count = 0;
        if (!RidenModbus::parseRead03Response(buffer, have, RidenModbus::kSlave, regs, 4, count) || count != 4)
            continue;
        if (regs[RidenModbus::kModel] < 1000) return false;
        const std::string id = RidenModbus::makeDeviceIdString(regs);
        const uint16_t model = regs[RidenModbus::kModel];
        // The id names the model by id / 10, as stored profiles and window
        // sets know it; the model's full name (RD6006P) goes beside it.
        state.setDeviceId(id, RidenModbus::modelName(model));
        state.deviceType.store(DeviceType::Psu);
        ridenMode = true;
        ridenModel = model;
        ridenScale = RidenModbus::scaleFor(model, 0);
        ridenScaleKnown = !RidenModbus::hasCurrentRanges(model);
        serialLog("Device: " + id + " (type: Riden Modbus PSU)");
        return true;
    }
    return false;
}

bool SerialThread::ridenPollOnce() {
    uint8_t request[8];
    RidenModbus::buildReadHolding(RidenModbus::kSlave, kPollStart, kPollCount, request);
    if (!writeRaw(request, sizeof request)) return false;

    uint8_t buffer[256];
    size_t have = 0;
    uint16_t regs[64]{};
    size_t count = 0;
    bool ok = false;
    const auto end = Clock::now() + milliseconds(kPollWindowMs);
    while (running.load()) {
        if (have == sizeof buffer) have = 0;
        const int wait = windowReadMs(end, kPollReadMs);
        const long n = readData(buffer + have, sizeof buffer - have, wait);
        if (n < 0) return false;
        have += static_cast<size_t>(n);
        if (RidenModbus::parseRead03Response(buffer, have, RidenModbus::kSlave, regs, 64, count) &&
            count >= kPollCount) {
            ok = true;
            break;
        }
        if (wait == 0) break;
    }
    if (!ok) return false;

    const RidenStatus s = RidenModbus::decodeStatus(regs, count, kPollStart, ridenModel);
    if (!s.valid) return false;
    ridenScale = s.scale;  // an RD6012P's range may change at any poll
    ridenScaleKnown = true;
    state.ovpTripped.store(s.ovp);
    state.ocpTripped.store(s.ocp);
    state.otpTripped.store(s.otp);
    state.psuState.store(s.psuState);
    state.outputOn.store(s.outputOn);
    state.storePower(s.voltage, s.current, s.power);
    state.setVoltage.store(s.setVoltage);
    state.setCurrent.store(s.setCurrent);
    state.setpointsValid.store(true);
    // The output voltage is the supply's reading; the poll loop counts it.
    gp::publishReading(state, queue, makeReading(s.voltage, MeterMode::VoltsDC), {.count = false});

    if (s.keypadLocked && Clock::now() - ridenLastUnlock >= milliseconds(kRelockIntervalMs)) {
        ridenLastUnlock = Clock::now();
        if (!ridenWriteRegister(RidenModbus::kKeypadLock, 0))
            serialLog("Riden Modbus: reg 15 clear from poll failed");
    }
    return true;
}

void SerialThread::ridenDrainCommands() {
    // Set points wait for the first poll of a supply whose steps follow its
    // current range.
    if (!ridenScaleKnown) {
        commandsPending.store(true);
        return;
    }
    bool anyAcknowledged = false;
    size_t readIndex = commandReadIndex.load(std::memory_order_acquire);
    const size_t writeIndex = commandWriteIndex.load(std::memory_order_acquire);
    while (readIndex != writeIndex) {
        char text[kRingSlotSize];
        std::memcpy(text, commandRing[readIndex], kRingSlotSize);
        text[kRingSlotSize - 1] = '\0';
        trimRight(text);

        char word[16] = {};
        char rest[112] = {};
        const int fields = std::sscanf(text, "%15s %111[^\n\r]", word, rest);
        if (fields >= 2) {
            trimRight(rest);
            const char* failure = nullptr;
            bool ack = false;
            if (strcasecmp(word, "OUTP") == 0) {
                ack = ridenWriteRegister(RidenModbus::kOutput, strcasecmp(rest, "ON") == 0 ? 1 : 0);
                failure = "Riden Modbus: OUTP write ack missing or invalid";
            } else if (strcasecmp(word, "VOLT") == 0) {
                ack = ridenWriteRegister(RidenModbus::kSetVoltage, scaledRegister(rest, ridenScale.volts));
                failure = "Riden Modbus: VOLT write ack missing or invalid";
            } else if (strcasecmp(word, "CURR") == 0) {
                ack = ridenWriteRegister(RidenModbus::kSetCurrent, scaledRegister(rest, ridenScale.amps));
                failure = "Riden Modbus: CURR write ack missing or invalid";
            }
            if (failure) {
                if (ack) anyAcknowledged = true;
                else serialLog(failure);
            }
        }
        readIndex = (readIndex + 1) % kRingSlots;
        commandReadIndex.store(readIndex, std::memory_order_release);
    }
    if (!anyAcknowledged) return;
    std::this_thread::sleep_for(milliseconds(30));
    if (!ridenWriteRegister(RidenModbus::kKeypadLock, 0))
        serialLog("Riden Modbus: keypad unlock (reg 15) ack missing or invalid");
    ridenLastUnlock = Clock::now();
}

bool SerialThread::ridenWriteRegister(uint16_t reg, uint16_t value) {
    uint8_t request[8];
    RidenModbus::buildWriteSingle(RidenModbus::kSlave, reg, value, request);
    if (!writeRaw(request, sizeof request)) return false;
    return ridenAbsorbWriteSingleResponse();
}

// The answer to a write: an 8-byte echo, or a 5-byte exception (which still
// counts as acknowledged), read a byte at a time until a read past the
// window finds nothing more.
bool SerialThread::ridenAbsorbWriteSingleResponse() {
    uint8_t reply[16];
    size_t have = 0;
    const auto end = Clock::now() + milliseconds(kAckWindowMs);
    while (running.load()) {
        const int wait = windowReadMs(end, kAckByteMs);
        const long n = readData(reply + have, 1, wait);
        if (n < 0) return false;
        if (n == 0) {
            if (wait == 0) return false;
            continue;
        }
        ++have;
        if (have >= 5 && RidenModbus::verifyWrite06Exception(reply, have, RidenModbus::kSlave)) return true;
        if (have >= 8 && RidenModbus::verifyWrite06Response(reply, have, RidenModbus::kSlave)) return true;
        if (have == sizeof reply) {
            purgePort(true, false);
            return false;
        }
    }
    return false;
}

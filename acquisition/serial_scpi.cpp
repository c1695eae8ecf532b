// The SCPI path of the serial worker: the poll pass, the power-supply phases
// and the reply line handler.
#include <cerrno>

#include "acquisition/serial_access.h"
#include "acquisition/serial_log.h"
#include "acquisition/serial_thread.h"
#include "acquisition/worker_kit.h"
#include "common/clock.h"
#include "common/device_text.h"

namespace {

constexpr int kScpiReadMs = 10;
constexpr int64_t kCommCheckAfterMs = 3000;
constexpr int64_t kMeterSilenceMs = 5000;
constexpr int64_t kPsuSilenceMs = 10000;
constexpr auto kPsuPhaseTimeout = std::chrono::milliseconds(1500);
constexpr size_t kMaxLine = 255;
constexpr uint64_t kFuncEvery = 100;
// The meter's slowest function (capacitance at slow rate, about 350 ms a
// reading on an XDM) answers well within this; a reply that is later or lost
// costs one wait, and the next query still goes out before the silence check.
constexpr int64_t kMeterReplyDeadlineMs = 2000;
// "FUNC?" goes at least this often, so a slow meter's function change is not
// left for 100 readings.
constexpr int64_t kFuncPeriodMs = 2000;

constexpr const char* kPsuQueries[4] = {
    "MEASure:ALL:INFO?\r\n",
    "VOLT?\r\n",
    "CURR?\r\n",
    ":CONFigure:ALL?\r\n",
};

bool isPsu(DeviceType t) { return t == DeviceType::PsuWithMeter || t == DeviceType::Psu; }

const char* typeName(DeviceType t) {
    switch (t) {
    case DeviceType::Multimeter: return "Multimeter";
    case DeviceType::PsuWithMeter: return "PSU+Meter";
    case DeviceType::Psu: return "PSU";
    case DeviceType::JsonPowerMeter: return "POWER METER";
    case DeviceType::PldUsbcMeter: return "PLD USB-C";
    case DeviceType::UnitDmm: return "UNI-T DMM";
    case DeviceType::UnitUt880: return "UNI-T UT880 SCPI";
    default: return "Unknown";
    }
}

}  // namespace

// A failed write ends the connection: as a stop when stop() took the port.
SerialThread::PassResult SerialThread::writeFailed() {
    return running.load() ? PassResult::Disconnect : PassResult::Stop;
}

SerialThread::PassResult SerialThread::scpiPass(int64_t& lastDataMs, DeviceType& previousType) {
    long n = readData(rxBuffer + rxLength, sizeof rxBuffer - rxLength, kScpiReadMs);
    if (n > 0) {
        rxLength += static_cast<size_t>(n);
        processBuffer();
        lastDataMs = gp::steadyMs();
    } else if (n < 0) {
        if (!running.load()) return PassResult::Stop;
        serialLog("read failed - disconnect detected");
        state.errorCount.fetch_add(1);
        return PassResult::Disconnect;
    }

    const int64_t silence = gp::steadyMs() - lastDataMs;
    if (silence > kCommCheckAfterMs) {
        gp::serial::SerialPort* port = portHandle.load();
        size_t queued = 0;
        int err = EBADF;
        if (!port || !port->commStatus(queued, err)) {
            if (!running.load()) return PassResult::Stop;
            serialLog("port status (FIONREAD) failed (error " + gp::serial::errorText(err) + ") after " +
                      std::to_string(silence) + " ms silence - port gone");
            return PassResult::Disconnect;
        }
        const int64_t limit = isPsu(previousType) ? kPsuSilenceMs : kMeterSilenceMs;
        if (silence > limit) {
            serialLog("No data for " + std::to_string(silence) + " ms - assuming disconnect");
            return PassResult::Disconnect;
        }
    }

    if (commandsPending.exchange(false)) {
        const size_t end = commandWriteIndex.load(std::memory_order_acquire);
        size_t r = commandReadIndex.load(std::memory_order_relaxed);
        while (r != end) {
            if (!writeCommand(commandRing[r])) {
                if (!running.load()) return PassResult::Stop;
                serialLog("User command write failed - disconnect");
                return PassResult::Disconnect;
            }
            r = (r + 1) % kRingSlots;
            commandReadIndex.store(r, std::memory_order_release);
        }
    }

    const DeviceType type = state.deviceType.load();
    previousType = type;
    if (isPsu(type)) return psuPhaseStep(lastDataMs);

    readingWatch.check(serialLog);
    return meterQueryStep(type);
}

// The next query goes once the last one is answered or its deadline passed:
// "FUNC?" before every 100th measurement and at least every kFuncPeriodMs,
// else the measurement.
SerialThread::PassResult SerialThread::meterQueryStep(DeviceType type) {
    const int64_t now = gp::steadyMs();
    if (meterQueryPending && now - meterQuerySentMs < kMeterReplyDeadlineMs) return PassResult::Continue;
    functionQueryPending = functionCheckDue || now - functionCheckSentMs >= kFuncPeriodMs;
    if (functionQueryPending) {
        if (!writeCommand("FUNC?\n")) return writeFailed();
        functionCheckDue = false;
        functionCheckSentMs = now;
    } else {
        if (!writeCommand(type == DeviceType::UnitUt880 ? "READ?\n" : "MEAS?\n")) return writeFailed();
        functionCheckDue = ++pollCount % kFuncEvery == 0;
    }
    meterQueryPending = true;
    meterQuerySentMs = now;
    return PassResult::Continue;
}

SerialThread::PassResult SerialThread::psuPhaseStep(int64_t& lastDataMs) {
    const auto now = std::chrono::steady_clock::now();
    if (psuPhasePending) {
        if (now - psuPhaseSentAt > kPsuPhaseTimeout) {
            const int count = ++psuPhaseFailures[psuPhase];
            if (count <= 2)
                serialLog("PSU phase " + std::to_string(psuPhase) + " timeout (" +
                          std::to_string(count) + ")");
            lastDataMs = gp::steadyMs();
            psuPhasePending = false;
            advancePsuPhase();
        }
        return PassResult::Continue;
    }
    // A phase that timed out three times in a row is skipped from now on.
    if (psuPhaseFailures[psuPhase] > 2) {
        advancePsuPhase();
        return PassResult::Continue;
    }
    if (!writeCommand(kPsuQueries[psuPhase])) return writeFailed();
    psuPhasePending = true;
    psuPhaseSentAt = now;
    return PassResult::Continue;
}

void SerialThread::advancePsuPhase() {
    switch (psuPhase) {
    case 0: psuPhase = 1; break;
    case 1: psuPhase = 2; break;
    case 2: psuPhase = state.deviceType.load() == DeviceType::PsuWithMeter ? 3 : 0; break;
    default: psuPhase = 0; break;
    }
}

void SerialThread::completePsuPhase() {
    psuPhaseFailures[psuPhase] = 0;
    psuPhasePending = false;
    advancePsuPhase();
}

void SerialThread::processBuffer() {
    DeviceType type = state.deviceType.load();
    for (size_t i = 0; i < rxLength; ++i) {
        const char c = static_cast<char>(rxBuffer[i]);
        if (c == '\r' || c == '\n') {
            lineOverflow = false;
            if (lineLength > 0) {
                handleLine(type);
                lineLength = 0;
            }
            continue;
        }
        if (lineOverflow) continue;
        if (lineLength >= kMaxLine) {
            // Over-long: the line is dropped, and its tail is no line either.
            lineLength = 0;
            lineOverflow = true;
            state.errorCount.fetch_add(1);
            continue;
        }
        lineBuffer[lineLength++] = c;
    }
    rxLength = 0;
}

void SerialThread::handleLine(DeviceType& type) {
    const char* line = lineBuffer;
    const size_t length = lineLength;

    std::string idn;
    const bool identification = deviceIdEmpty() && parser.parseIDN(line, length, idn);
    if (identification) {
        idn = gp::sanitizeDeviceText(idn);
        state.setDeviceId(idn);
        type = SCPIParser::parseDeviceType(idn);
        state.deviceType.store(type);
        serialLog("Device: " + idn + " (type: " + typeName(type) + ")");
    }

    if (isPsu(type)) {
        switch (psuPhase) {
        case 0: {
            SCPIParser::PSUAllInfo info;
            if (!parser.parsePSUAllInfo(line, length, info)) break;  // a plain line; phase stays open
            state.ovpTripped.store(info.ovp);
            state.ocpTripped.store(info.ocp);
            state.otpTripped.store(info.otp);
            state.psuState.store(info.state);
            state.outputOn.store(info.output >= 0 ? info.output == 1
                                                  : (info.state == 1 || info.state == 2));
            state.storePower(info.voltage, info.current, info.power);
            state.sampleCount.fetch_add(1);
            completePsuPhase();
            return;
        }
        case 1: {
            double v = 0.0;
            psuSetVoltageSeen = parser.parsePSUValue(line, length, v);
            if (psuSetVoltageSeen) state.setVoltage.store(v);
            completePsuPhase();
            return;
        }
        case 2: {
            double a = 0.0;
            if (parser.parsePSUValue(line, length, a)) {
                state.setCurrent.store(a);
                if (psuSetVoltageSeen) state.setpointsValid.store(true);
            }
            psuSetVoltageSeen = false;
            completePsuPhase();
            return;
        }
        default: {
            SCPIParser::DMMConfResult conf;
            if (parser.parseDMMConf(line, length, conf)) {
                state.dmmValue.store(conf.value);
                state.dmmValid.store(true);
                gp::publishReading(state, queue, makeReading(conf.value, conf.mode));
            }
            completePsuPhase();
            return;
        }
        }
    }

    // The meter answers in order: any line is the reply to the query on the line.
    meterQueryPending = false;
    const SCPIParser::Query answered =
        functionQueryPending ? SCPIParser::Query::Function : SCPIParser::Query::Reading;
    functionQueryPending = false;
    const SCPIParser::Reply reply = parser.parseReply(line, length, answered);
    if (reply.kind == SCPIParser::Reply::Kind::Reading) {
        if (readingsAllowed) readingWatch.reading();
        // Unlike publishReading, this path counts only what the queue took.
        if (readingsAllowed && queue.try_enqueue(reply.reading)) {
            state.sampleCount.fetch_add(1);
            state.lastValue.store(reply.reading.value);
        }
    } else if (reply.kind == SCPIParser::Reply::Kind::Mode) {
        state.mode.store(reply.mode);
    } else if (!identification) {
        gp::logDroppedReply(serialLog, std::string_view(line, length));
    }
}

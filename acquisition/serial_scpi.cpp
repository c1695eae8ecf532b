// The SCPI path of the serial worker: the poll pass, the power-supply phases
// and the reply line handler.
#include <cerrno>
#include <utility>

#include "acquisition/psu_limits.h"
#include "acquisition/query_line.h"
#include "acquisition/scpi_models.h"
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
constexpr int64_t kPsuPhaseTimeoutMs = 1500;
constexpr size_t kMaxLine = 255;
constexpr uint64_t kFuncEvery = 100;
// The meter's slowest function (capacitance at slow rate, about 350 ms a
// reading on an XDM) answers well within this; a reply that is later or lost
// costs one wait, and the next query still goes out before the silence check.
constexpr int64_t kMeterReplyDeadlineMs = 2000;
// "FUNC?" goes at least this often, so a slow meter's function change is not
// left for 100 readings.
constexpr int64_t kFuncPeriodMs = 2000;
// A meter that answered nothing for this long is asked who it is before its
// next reading is taken, and asked again this often until it answers.
constexpr int64_t kIdentityRecheckMs = 1000;
// Readings held while it is asked; more are dropped.
constexpr size_t kMaxReadingsHeld = 16;

constexpr const char* kPsuQueries[4] = {
    "MEASure:ALL:INFO?\r\n",
    "VOLT?\r\n",
    "CURR?\r\n",
    ":CONFigure:ALL?\r\n",
};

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
        if (identityChanged) return PassResult::Disconnect;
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
        const int64_t limit = deviceKind(previousType).supply ? kPsuSilenceMs : kMeterSilenceMs;
        if (silence > limit) {
            serialLog("No data for " + std::to_string(silence) + " ms - assuming disconnect");
            return PassResult::Disconnect;
        }
    }

    // What the user sends waits until the meter has said who it is.
    if (identityAskedMs == 0 && commandsPending.exchange(false)) {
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
    if (deviceKind(type).supply) return psuPhaseStep(lastDataMs);

    readingWatch.check(serialLog);
    if (identityAskedMs != 0 || gp::steadyMs() - lastDataMs >= kIdentityRecheckMs) return identityRecheckStep();
    return meterQueryStep(type);
}

// No query but "*IDN?" goes out until the meter has answered it; what it
// answers to the queries sent before is held.
SerialThread::PassResult SerialThread::identityRecheckStep() {
    const int64_t now = gp::steadyMs();
    if (identityAskedMs != 0 && now - identityAskedMs < kIdentityRecheckMs) return PassResult::Continue;
    if (!writeCommand("*IDN?\n")) return writeFailed();
    identityAskedMs = now;
    return PassResult::Continue;
}

// The same meter goes on with the readings it held; another one ends the
// session, as a long silence does.
void SerialThread::identityAnswered(const std::string& idn) {
    identityAskedMs = 0;
    const std::string was = state.deviceIdCopy();
    if (idn == was) {
        std::vector<MeasurementData> held;
        held.swap(readingsHeld);
        for (const MeasurementData& r : held) takeReading(r);
        return;
    }
    readingsHeld.clear();
    identityChanged = true;
    serialLog("Another instrument answers (" + idn + ") in place of " + was + " - assuming a swap");
}

void SerialThread::takeReading(const MeasurementData& reading) {
    if (identityAskedMs != 0) {
        if (readingsHeld.size() < kMaxReadingsHeld) readingsHeld.push_back(reading);
        return;
    }
    readingWatch.reading();
    // Unlike publishReading, this path counts only what the queue took.
    if (queue.try_enqueue(reading)) {
        state.sampleCount.fetch_add(1);
        state.lastValue.store(reading.value);
    }
}

// The next query goes once the last one is answered or its deadline passed:
// "FUNC?" (the sync query, QueryLine) while the replies are out of step,
// before every 100th measurement and at least every kFuncPeriodMs; else the
// measurement.
SerialThread::PassResult SerialThread::meterQueryStep(DeviceType type) {
    const int64_t now = gp::steadyMs();
    if (queryLine.pending() && now - queryLine.sentMs() >= kMeterReplyDeadlineMs) queryLine.timedOut();
    if (queryLine.pending()) return PassResult::Continue;
    const bool function = !queryLine.inStep() || functionCheckDue || now - functionCheckSentMs >= kFuncPeriodMs;
    dropPartialLine();
    if (function) {
        if (!writeCommand("FUNC?\n")) return writeFailed();
        functionCheckDue = false;
        functionCheckSentMs = now;
    } else {
        if (!writeCommand(gp::scpiMeasureQuery(type))) return writeFailed();
        functionCheckDue = ++pollCount % kFuncEvery == 0;
    }
    queryLine.sent(static_cast<int>(function ? SCPIParser::Query::Function : SCPIParser::Query::Reading), function,
                   now);
    return PassResult::Continue;
}

// The phase whose reply no other phase's fits, the supply's sync query: the
// status, else the built-in meter, while not skipped; -1 for none.
int SerialThread::psuSyncPhase() const {
    if (!psuPhaseSkipped(0)) return 0;
    if (state.deviceType.load() == DeviceType::PsuWithMeter && !psuPhaseSkipped(3)) return 3;
    return -1;
}

// A phase that timed out three times in a row without ever answering: a
// query the supply does not have.
bool SerialThread::psuPhaseSkipped(int phase) const {
    return psuPhaseFailures[phase] > 2 && !psuPhaseAnswered[phase];
}

SerialThread::PassResult SerialThread::psuPhaseStep(int64_t& lastDataMs) {
    const int64_t now = gp::steadyMs();
    if (queryLine.pending()) {
        if (now - queryLine.sentMs() > kPsuPhaseTimeoutMs) {
            const int count = ++psuPhaseFailures[psuPhase];
            if (count <= 2)
                serialLog("PSU phase " + std::to_string(psuPhase) + " timeout (" +
                          std::to_string(count) + ")");
            // A dead line ends the connection by the silence limit; a query
            // the supply may not have keeps it while it is tried.
            if (!psuPhaseAnswered[psuPhase]) lastDataMs = now;
            queryLine.timedOut();
            advancePsuPhase();
        }
        return PassResult::Continue;
    }
    if (!queryLine.inStep()) {
        if (const int sync = psuSyncPhase(); sync >= 0) psuPhase = sync;
    }
    if (psuPhaseSkipped(psuPhase)) {
        advancePsuPhase();
        return PassResult::Continue;
    }
    dropPartialLine();
    if (!writeCommand(kPsuQueries[psuPhase])) return writeFailed();
    queryLine.sent(psuPhase, psuPhase == psuSyncPhase(), now);
    return PassResult::Continue;
}

// With no query on the line, a line begun is no reply to the next query: a
// piece of an earlier or unasked one (cut short, late, streamed). It goes
// whole: what is left of it comes after the query and is skipped to its
// line end, so no reply is read from a line whose start came before it.
void SerialThread::dropPartialLine() {
    if (lineLength == 0) return;
    gp::logDroppedReply(serialLog, std::string_view(lineBuffer, lineLength));
    lineLength = 0;
    skipToLineEnd = true;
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
    psuPhaseAnswered[psuPhase] = true;
    advancePsuPhase();
}

void SerialThread::processBuffer() {
    DeviceType type = state.deviceType.load();
    for (size_t i = 0; i < rxLength; ++i) {
        const char c = static_cast<char>(rxBuffer[i]);
        if (c == '\r' || c == '\n') {
            if (std::exchange(skipToLineEnd, false)) lineDroppedWhole(type);
            if (lineLength > 0) {
                handleLine(type);
                lineLength = 0;
            }
            continue;
        }
        if (skipToLineEnd) continue;
        if (lineLength >= kMaxLine) {
            // Over-long: the line is dropped, and its tail is no line either.
            lineLength = 0;
            skipToLineEnd = true;
            state.errorCount.fetch_add(1);
            continue;
        }
        lineBuffer[lineLength++] = c;
    }
    rxLength = 0;
}

// The bytes of a line dropped whole may have held the reply to the query
// on the line (an instrument's answer can come inside a line of its own, or
// be cut into an over-long one): it is that query's damaged answer, so the
// line after it is never taken for the reply.
void SerialThread::lineDroppedWhole(DeviceType type) {
    if (deviceIdEmpty() || !queryLine.pending()) return;
    if (queryLine.take(gp::QueryLine::Fit::None) && deviceKind(type).supply) completePsuPhase();
}

void SerialThread::handleLine(DeviceType& type) {
    const char* line = lineBuffer;
    const size_t length = lineLength;

    if (deviceIdEmpty()) {
        // Until the device is identified a line is its "*IDN?" reply or
        // nothing of ours.
        std::string idn;
        if (!parser.parseIDN(line, length, idn)) return;
        idn = gp::sanitizeDeviceText(idn);
        state.setDeviceId(idn);
        type = SCPIParser::parseDeviceType(idn);
        state.deviceType.store(type);
        serialLog("Device: " + idn + " (type: " + deviceKind(type).idnTypeName + ")");
        return;
    }
    if (identityChanged) return;
    if (identityAskedMs != 0) {
        std::string idn;
        SCPIParser copy = parser;
        if (copy.parseIDN(line, length, idn)) {
            identityAnswered(gp::sanitizeDeviceText(idn));
            return;
        }
    }
    if (!queryLine.pending()) {
        queryLine.take(gp::QueryLine::Fit::None);  // no query on the line: out of step
        gp::logDroppedReply(serialLog, std::string_view(line, length));
        return;
    }
    if (deviceKind(type).supply)
        handlePsuReply(line, length);
    else
        handleMeterReply(line, length);
}

// The reply to the function or the measurement query on the line.
void SerialThread::handleMeterReply(const char* line, size_t length) {
    using Fit = gp::QueryLine::Fit;
    const auto answered = static_cast<SCPIParser::Query>(queryLine.query());
    const SCPIParser::Reply reply = parser.parseReply(line, length, answered);
    const Fit fit = reply.kind == SCPIParser::Reply::Kind::OtherQuery ? Fit::Other
                    : reply.kind == SCPIParser::Reply::Kind::None   ? Fit::None
                                                                    : Fit::Own;
    if (queryLine.take(fit) && fit == Fit::Own) {
        if (reply.kind == SCPIParser::Reply::Kind::Mode) {
            state.mode.store(reply.mode);
            return;
        }
        takeReading(reply.reading);
        return;
    }
    gp::logDroppedReply(serialLog, std::string_view(line, length));
}

// The reply to the supply's phase on the line: only that phase's grammar is
// its answer.
void SerialThread::handlePsuReply(const char* line, size_t length) {
    using Fit = gp::QueryLine::Fit;
    const int phase = queryLine.query();
    if (storePsuReply(phase, line, length)) {
        queryLine.take(Fit::Own);
        completePsuPhase();
        return;
    }
    // Set-point replies share one grammar.
    const unsigned own = phase == 1 || phase == 2 ? 0b0110u : 1u << phase;
    const unsigned fits = psuReplyPhases(line, length);
    if ((fits & own) != 0) {
        // The phase's answer, with values the supply cannot give.
        queryLine.take(Fit::Own);
        completePsuPhase();
    } else if (queryLine.take((fits & ~own) != 0 ? Fit::Other : Fit::None)) {
        completePsuPhase();  // the sync phase answered with damage
    }
    gp::logDroppedReply(serialLog, std::string_view(line, length));
}

// Reads the line in the grammar of `phase` and stores what it holds; false
// when it does not fit, or holds values the supply cannot give (its model's
// limits: no reading, peak or set point of them).
bool SerialThread::storePsuReply(int phase, const char* line, size_t length) {
    const PsuLimits limits = psuOutputLimits(state.deviceIdCopy());
    switch (phase) {
    case 0: {
        SCPIParser::PSUAllInfo info;
        if (!parser.parsePSUAllInfo(line, length, info) ||
            !psuValuesPlausible(limits, info.voltage, info.current, info.power))
            return false;
        state.ovpTripped.store(info.ovp);
        state.ocpTripped.store(info.ocp);
        state.otpTripped.store(info.otp);
        state.psuState.store(info.state);
        state.outputOn.store(info.output >= 0 ? info.output == 1 : (info.state == 1 || info.state == 2));
        state.storePower(info.voltage, info.current, info.power);
        state.sampleCount.fetch_add(1);
        // A supply without a meter records its output voltage; one with a
        // meter records the meter's readings.
        if (state.deviceType.load() == DeviceType::Psu)
            gp::publishReading(state, queue, makeReading(info.voltage, MeterMode::VoltsDC), {.count = false});
        return true;
    }
    case 1: {
        double v = 0.0;
        psuSetVoltageSeen = parser.parsePSUValue(line, length, SCPIParser::Unit::Volts, v) &&
                            psuValuesPlausible(limits, v, 0, 0);
        if (psuSetVoltageSeen) state.setVoltage.store(v);
        return psuSetVoltageSeen;
    }
    case 2: {
        double a = 0.0;
        const bool ok = parser.parsePSUValue(line, length, SCPIParser::Unit::Amps, a) &&
                        psuValuesPlausible(limits, 0, a, 0);
        if (ok) {
            state.setCurrent.store(a);
            if (psuSetVoltageSeen) state.setpointsValid.store(true);
        }
        psuSetVoltageSeen = false;
        return ok;
    }
    default: {
        SCPIParser::DMMConfResult conf;
        if (!parser.parseDMMConf(line, length, conf)) return false;
        state.dmmValue.store(conf.value);
        state.dmmValid.store(true);
        gp::publishReading(state, queue, makeReading(conf.value, conf.mode));
        return true;
    }
    }
}

// The phases whose reply grammar the line fits, one bit a phase; parsed on a
// copy of the parser, which the built-in meter's grammar changes.
unsigned SerialThread::psuReplyPhases(const char* line, size_t length) const {
    SCPIParser p = parser;
    SCPIParser::PSUAllInfo info;
    SCPIParser::DMMConfResult conf;
    double v = 0.0;
    unsigned phases = 0;
    if (p.parsePSUAllInfo(line, length, info)) phases |= 1u << 0;
    if (p.parsePSUValue(line, length, SCPIParser::Unit::Volts, v)) phases |= 1u << 1;
    if (p.parsePSUValue(line, length, SCPIParser::Unit::Amps, v)) phases |= 1u << 2;
    if (p.parseDMMConf(line, length, conf)) phases |= 1u << 3;
    return phases;
}

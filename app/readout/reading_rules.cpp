/*
 * Judges the last reading against per-mode limits and picks what the readout shows: a value, a
 * limit text, a waiting state or a connection prompt. The history check and the readout state
 * share one limit table, so both agree on what is out of range, but they part on NaN. Results
 * depend on the arguments alone; nothing is kept between calls.
 */
#include "app/readout/reading_rules.h"

#include <cmath>

namespace {

bool isOpenMode(MeterMode m) {
    return m == MeterMode::Ohms || m == MeterMode::Cap || m == MeterMode::Diode ||
           m == MeterMode::Cont;
}

// The per-mode limits both the history and the readout apply. Comparisons are
// written so that NaN passes; callers decide what NaN means.
bool outsideModeLimit(MeterMode mode, double v) {
    switch (mode) {
    case MeterMode::VoltsDC:
    case MeterMode::VoltsAC: return v > 1200;
    case MeterMode::AmpsDC:
    case MeterMode::AmpsAC: return v > 20;
    case MeterMode::Ohms:
    case MeterMode::Freq: return v > 1e8;
    // The only lower bound: 5e-10, or zero, counts as outside, so the readout state becomes
    // Overload and limitTextFor turns it into Open.
    case MeterMode::Cap: return v < 1e-9;
    case MeterMode::Diode: return v > 2.5;
    case MeterMode::Cont: return v > 1000;
    case MeterMode::Temp: return v > 1500;
    default: return false;
    }
}

// Whether the kind's readings age (a UT880 read over USBTMC waits for its
// readings as a Siglent meter does).
bool readingsAge(const ReadoutInputs& in) {
    return deviceKind(in.deviceType).readingAgeLimitMs > 0 &&
           !(in.deviceType == DeviceType::UnitUt880 && in.usbtmcRunning);
}

}  // namespace

bool readingImplausible(MeterMode mode, double value) {
    if (std::isnan(value)) return true;
    // The limits are one-sided, so the sign must go first: -1300 in VoltsDC is rejected as 1300 >
    // 1200.
    return outsideModeLimit(mode, std::fabs(value));
}

bool historyTakesReading(MeterMode mode, double value) {
    return std::fabs(value) <= kOverloadThreshold && !readingImplausible(mode, value);
}

bool readingCurrent(const ReadoutInputs& in) {
    if (in.reconnecting || !in.connected || !in.readingValid) return false;
    constexpr int64_t kMs = 1'000'000;
    // Kinds that don't age keep a valid reading current however old it is. The limit is exclusive:
    // an age equal to it is already stale.
    return !readingsAge(in) || in.ageNs < deviceKind(in.deviceType).readingAgeLimitMs * kMs;
}

ReadoutState decideReadoutState(const ReadoutInputs& in) {
    if (in.reconnecting) return ReadoutState::Waiting;
    const bool ages = readingsAge(in);
    const bool value = readingCurrent(in);
    ReadoutState otherwise = ages ? ReadoutState::NoReading : ReadoutState::Waiting;
    if (in.deviceType == DeviceType::PsuWithMeter) {
        // Without a usable reading mode the live mode stands in, so open leads still show Open.
        const MeterMode m = (!in.readingValid || in.readingMode == MeterMode::Unknown)
                                ? in.liveMode
                                : in.readingMode;
        otherwise = (isOpenMode(in.liveMode) || isOpenMode(m)) ? ReadoutState::Open
                                                               : ReadoutState::NoReading;
    }
    if (!value) return otherwise;
    const double v = std::fabs(in.value);
    // NaN fails both comparisons and comes out as Value, unlike in the history.
    if (v > kOverloadThreshold || outsideModeLimit(in.liveMode, v)) return ReadoutState::Overload;
    return ReadoutState::Value;
}

LimitText limitTextFor(MeterMode liveMode) {
    if (isOpenMode(liveMode)) return LimitText::Open;
    if (liveMode == MeterMode::Temp) return LimitText::NoProbe;
    return LimitText::OverLimit;
}

LinkText linkTextFor(const LinkInputs& in) {
    if (in.reconnecting) return {};
    // Tested before `connected`, which an open serial port already sets; the other order would
    // hide the identifying prompt.
    if (in.serialRunning && !in.identified) {
        // A port that gave no answer before is asked again under that name.
        return {in.openPort == in.silentPort ? LinkPrompt::NoAnswer : LinkPrompt::Identifying, in.openPort};
    }
    if (in.connected) return {};
    if (!in.silentPort.empty()) return {LinkPrompt::NoAnswer, in.silentPort};
    return {LinkPrompt::ConnectDevice, {}};
}

std::string linkPromptText(const LinkText& t) {
    switch (t.prompt) {
    case LinkPrompt::Identifying: return "Identifying ... on " + t.port;
    case LinkPrompt::NoAnswer:
        return "No instrument answered on " + t.port +
               "\nCheck: the meter is on, in remote mode, and no other program uses the port";
    case LinkPrompt::ConnectDevice: return "CONNECT DEVICE";
    case LinkPrompt::None: break;
    }
    return {};
}

/*
 * Decides whether a reading is kept in the history and what the readout shows in its place when it
 * is not a plain value. Both paths share one table of limits per mode, but they treat NaN
 * differently. The readout first settles whether the reading is usable and fresh enough for its
 * device type, and only then checks its size.
 */
#include "app/reading_rules.h"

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
    // The one limit tested from below: 0.5 nF, or 0, is outside, while 2 nF is not.
    case MeterMode::Cap: return v < 1e-9;
    case MeterMode::Diode: return v > 2.5;
    case MeterMode::Cont: return v > 1000;
    case MeterMode::Temp: return v > 1500;
    default: return false;
    }
}

}  // namespace

bool readingImplausible(MeterMode mode, double value) {
    // The limit table lets NaN through, so it has to be caught here.
    if (std::isnan(value)) return true;
    return outsideModeLimit(mode, std::fabs(value));
}

bool historyTakesReading(MeterMode mode, double value) {
    return std::fabs(value) <= kOverloadThreshold && !readingImplausible(mode, value);
}

ReadoutState decideReadoutState(const ReadoutInputs& in) {
    // Comes before the device rules, so a reconnect shows as waiting even if a fresh reading is
    // still held.
    if (in.reconnecting) return ReadoutState::Waiting;
    const bool usable = in.connected && in.readingValid;
    constexpr int64_t kMs = 1'000'000;
    bool value = false;
    ReadoutState otherwise = ReadoutState::NoReading;
    switch (in.deviceType) {
    case DeviceType::SiglentDmm:
        // No age check here: a valid reading stays on show however old it is while the device is
        // connected.
        value = usable;
        otherwise = ReadoutState::Waiting;
        break;
    case DeviceType::UnitUt880:
        if (in.usbtmcRunning) {
            value = usable;
            otherwise = ReadoutState::Waiting;
        } else {
            // Strictly less than, in nanoseconds: an age of exactly 3000 ms still counts and 3001
            // ms does not.
            value = usable && in.ageNs < 3001 * kMs;
        }
        break;
    case DeviceType::BleMeter:
    case DeviceType::FnirsiUsbMeter:
    case DeviceType::AvhzyUsbMeter:
    case DeviceType::JsonPowerMeter:
    case DeviceType::PldUsbcMeter:
    case DeviceType::MbmMeter:
    case DeviceType::IbridgeA3:
    case DeviceType::Q7Meter:
    case DeviceType::UnitDmm:
        value = usable && in.ageNs < 3001 * kMs;
        break;
    case DeviceType::PsuWithMeter: {
        value = usable && in.ageNs < 5001 * kMs;
        // The reading's own mode counts only if the reading is valid and its mode known; otherwise
        // the live mode stands in.
        const MeterMode m = (!in.readingValid || in.readingMode == MeterMode::Unknown)
                                ? in.liveMode
                                : in.readingMode;
        // Either mode being an open one is enough, so a live Ohms mode gives Open even if the last
        // reading was in volts.
        otherwise = (isOpenMode(in.liveMode) || isOpenMode(m)) ? ReadoutState::Open
                                                               : ReadoutState::NoReading;
        break;
    }
    default:
        // Device types not listed above get the shortest limit, about half a second.
        value = usable && in.ageNs < 501 * kMs;
        break;
    }
    if (!value) return otherwise;
    const double v = std::fabs(in.value);
    // The limit follows the live mode, not the mode of the reading. NaN fails both comparisons and
    // so comes out as Value.
    if (v > kOverloadThreshold || outsideModeLimit(in.liveMode, v)) return ReadoutState::Overload;
    return ReadoutState::Value;
}

LimitText limitTextFor(MeterMode liveMode) {
    if (isOpenMode(liveMode)) return LimitText::Open;
    if (liveMode == MeterMode::Temp) return LimitText::NoProbe;
    return LimitText::OverLimit;
}

/*
 * Implements the shared model's peak tracking and its locked access to texts, and stamps new
 * readings with the wall clock. Numbers are separate atomics, so a reader can see a new voltage
 * beside an old current; texts are copied or replaced whole under one mutex.
 */
#include "acquisition/meter_state.h"

#include "common/clock.h"
#include "common/device_text.h"

void MeterState::updatePeaks(double v, double i, double p) {
    supplySamples.fetch_add(1);
    supplyReadingSeen.store(true);
    // Seeding from the first sample lets a peak be negative: from a start of 0, a steady -0.5
    // would never show.
    if (!peaksValid.load()) {
        peakVoltage.store(v);
        peakCurrent.store(i);
        peakPower.store(p);
        // Set last, so that whoever sees the flag finds all three peaks seeded.
        peaksValid.store(true);
        return;
    }
    if (v > peakVoltage.load()) peakVoltage.store(v);
    if (i > peakCurrent.load()) peakCurrent.store(i);
    if (p > peakPower.load()) peakPower.store(p);
}

void MeterState::storePower(double v, double i, double p) {
    voltage.store(v);
    current.store(i);
    power.store(p);
    updatePeaks(v, i, p);
}

std::string MeterState::deviceIdCopy() const {
    std::lock_guard<std::mutex> lk(textMutex);
    return deviceId;
}

std::string MeterState::deviceModelCopy() const {
    std::lock_guard<std::mutex> lk(textMutex);
    return deviceModel;
}

std::string MeterState::portNameCopy() const {
    std::lock_guard<std::mutex> lk(textMutex);
    return portName;
}

void MeterState::setDeviceId(const std::string& id, const std::string& model) {
    // Cleaning is done before the lock is taken, so readers wait only for the moves.
    std::string clean = gp::sanitizeDeviceText(id);
    std::string cleanModel = gp::sanitizeDeviceText(model);
    std::lock_guard<std::mutex> lk(textMutex);
    deviceId = std::move(clean);
    deviceModel = std::move(cleanModel);
}

void MeterState::setPortName(const std::string& port) {
    std::lock_guard<std::mutex> lk(textMutex);
    portName = port;
}

void MeterState::setTexts(const std::string& id, const std::string& port) {
    std::string clean = gp::sanitizeDeviceText(id);
    std::lock_guard<std::mutex> lk(textMutex);
    deviceId = std::move(clean);
    // A model name left from an earlier id must not stand beside the new one.
    deviceModel.clear();
    portName = port;
}

void MeterState::clearTexts() {
    std::lock_guard<std::mutex> lk(textMutex);
    deviceId.clear();
    deviceModel.clear();
    portName.clear();
}

MeasurementQueue::MeasurementQueue() : q_(kInitialSize) {}

MeasurementData makeReading(double value, MeterMode mode) {
    return MeasurementData{value, gp::wallClockNs(), mode, true};
}

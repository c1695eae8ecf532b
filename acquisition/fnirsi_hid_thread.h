#pragma once
// The device worker for FNIRSI USB power meters (FNB58, FNB48S) on HID.
#include <atomic>
#include <thread>

#include "acquisition/meter_state.h"

class FnirsiHIDThread {
public:
    FnirsiHIDThread(MeterState& state, MeasurementQueue& queue);
    ~FnirsiHIDThread();
    FnirsiHIDThread(const FnirsiHIDThread&) = delete;
    FnirsiHIDThread& operator=(const FnirsiHIDThread&) = delete;

    // `connected` is the device-connected flag; it must outlive the worker.
    void start(std::atomic<bool>& connected);
    void requestStop();
    void stop();

private:
    MeterState& state_;
    MeasurementQueue& queue_;

public:
    std::atomic<bool> running{false};
    std::atomic<WorkerStatus> status{WorkerStatus::Idle};

private:
    std::thread thread_;

    void threadLoop(std::atomic<bool>& connected);
};

// True when a FNIRSI meter is plugged in and its interface opens for reading
// and writing (also while the worker holds it: opens are shared). Holds
// nothing open afterwards.
bool fnirsiMeterUsbPresent();

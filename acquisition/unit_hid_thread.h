#pragma once
// The device worker for UNI-T multimeters behind CP2110 or CH9329 HID cables:
// finds the bridge, probes which UNI-T protocol the meter speaks, then streams
// its readings.
#include <atomic>
#include <thread>

#include "acquisition/meter_state.h"

enum class UnitProtocol : int { Ut61Plus = 0, Ut171 = 1, Ut181 = 2, Ut880 = 3, Ut8802 = 4 };

class UnitHidThread {
public:
    UnitHidThread(MeterState& state, MeasurementQueue& queue);
    ~UnitHidThread();
    UnitHidThread(const UnitHidThread&) = delete;
    UnitHidThread& operator=(const UnitHidThread&) = delete;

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

// True while the worker holds a UNI-T cable, else when one is plugged in.
bool unitHidMeterPresent();

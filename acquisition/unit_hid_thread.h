#pragma once
// The device worker for UNI-T multimeters behind CP2110 or CH9329 HID cables:
// finds the bridge, probes which UNI-T protocol the meter speaks, then streams
// its readings.
#include <atomic>

#include "acquisition/meter_state.h"
#include "acquisition/worker_kit.h"

enum class UnitProtocol : int { Ut61Plus = 0, Ut171 = 1, Ut181 = 2, Ut880 = 3, Ut8802 = 4 };

class UnitHidThread : public gp::DeviceWorker<UnitHidThread> {
public:
    using DeviceWorker::DeviceWorker;
    ~UnitHidThread() { stop(); }

private:
    // One look for a bridge: open, probe, stream, close. `connected` is the
    // device-connected flag.
    int64_t runPass(std::atomic<bool>& connected);
    static const gp::WorkerThreadLines kThreadLines;
    friend DeviceWorker;
};

// True while the worker holds a UNI-T cable, else when one is plugged in.
bool unitHidMeterPresent();

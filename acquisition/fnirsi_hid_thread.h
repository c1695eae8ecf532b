#pragma once
// The device worker for FNIRSI USB power meters (FNB58, FNB48S) on HID.
#include <atomic>

#include "acquisition/meter_state.h"
#include "acquisition/worker_kit.h"
#include "platform/hid.h"

class FnirsiHIDThread : public gp::DeviceWorker<FnirsiHIDThread> {
public:
    using DeviceWorker::DeviceWorker;
    ~FnirsiHIDThread() { stop(); }

private:
    // Streams until the meter fails or `running` clears.
    void stream(gp::hid::Device& device);

    // One look for a meter; `connected` is the device-connected flag.
    int64_t runPass(std::atomic<bool>& connected);
    static const gp::WorkerThreadLines kThreadLines;
    friend DeviceWorker;
};

// True when a FNIRSI meter is plugged in and its interface opens for reading
// and writing (also while the worker holds it: opens are shared). Holds
// nothing open afterwards.
bool fnirsiMeterUsbPresent();

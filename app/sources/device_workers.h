#pragma once
// How the renderer drives the device workers: one small handle per worker,
// bound to the worker object by main. A handle without functions stands for
// a worker this build does not have yet; it never runs and starts nothing.
// Tests bind fakes.
#include <atomic>
#include <functional>
#include <string>

#include "acquisition/meter_state.h"

// The serial worker: opens its port itself in start().
struct SerialWorkerHandle {
    std::function<bool()> running;
    std::function<bool(const std::string& port, int baud)> start;
    std::function<void()> stop;
    std::function<void(const char*)> sendCommand;
    // Lets the worker go on past the identification of its instrument (see
    // SerialThread::holdAfterIdentification); absent: it never waits.
    std::function<void()> releaseIdentified;

    bool isRunning() const { return running && running(); }
    void release() const {
        if (releaseIdentified) releaseIdentified();
    }
    void send(const char* command) const {
        if (sendCommand) sendCommand(command);
    }
    bool startOn(const std::string& port, int baud) const { return start && start(port, baud); }
    void stopNow() const {
        if (stop) stop();
    }
};

// The other workers: start(deviceConnected), requestStop(), stop() (join).
struct DeviceWorkerHandle {
    std::function<bool()> running;
    std::function<WorkerStatus()> status;
    std::function<void(std::atomic<bool>&)> start;
    std::function<void()> requestStop;
    std::function<void()> stop;
    // Only the USBTMC worker takes text commands.
    std::function<void(const std::string&)> sendCommand;

    bool isRunning() const { return running && running(); }
    WorkerStatus currentStatus() const { return status ? status() : WorkerStatus::Idle; }
    void send(const std::string& command) const {
        if (sendCommand) sendCommand(command);
    }
    void startWith(std::atomic<bool>& deviceConnected) const {
        if (start) start(deviceConnected);
    }
    void askToStop() const {
        if (requestStop) requestStop();
    }
    void stopNow() const {
        if (stop) stop();
    }
};

struct DeviceWorkers {
    SerialWorkerHandle serial;
    DeviceWorkerHandle ble;
    DeviceWorkerHandle fnirsi;
    DeviceWorkerHandle q7;
    DeviceWorkerHandle unit;
    DeviceWorkerHandle usbtmc;
};

// Binds a SerialThread-shaped worker.
template <class W>
SerialWorkerHandle bindSerialWorker(W& w) {
    return {[&w] { return w.isRunning(); },
            [&w](const std::string& port, int baud) { return w.start(port, baud); },
            [&w] { w.stop(); },
            [&w](const char* c) { w.sendCommand(c); },
            [&w] { w.releaseIdentified(); }};
}

// Binds a worker that follows the device-worker contract.
template <class W>
DeviceWorkerHandle bindDeviceWorker(W& w) {
    DeviceWorkerHandle h{[&w] { return w.running.load(); },
                         [&w] { return w.status.load(); },
                         [&w](std::atomic<bool>& flag) { w.start(flag); },
                         [&w] { w.requestStop(); },
                         [&w] { w.stop(); },
                         {}};
    if constexpr (requires { w.sendCommand(std::string()); })
        h.sendCommand = [&w](const std::string& c) { w.sendCommand(c); };
    return h;
}

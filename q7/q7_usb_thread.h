#pragma once
// The Q7 waveform meter's device worker. While it runs, its thread looks
// for the meter over HID, reports when another program holds it, connects,
// identifies it and polls it: the electrical record every cycle (the live
// readings and one queued reading) and the auxiliary record (the Q7 fields),
// both handed unchanged to the panel bridge; the panel's switch requests go
// back to the meter.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "acquisition/meter_state.h"
#include "platform/hid.h"
#include "q7/q7_records.h"

class Q7UsbThread {
public:
    Q7UsbThread(MeterState& state, MeasurementQueue& queue);
    ~Q7UsbThread();
    Q7UsbThread(const Q7UsbThread&) = delete;
    Q7UsbThread& operator=(const Q7UsbThread&) = delete;

    // Returns at once while running; otherwise joins a finished thread and
    // starts a new one with the shared device-connected flag.
    void start(std::atomic<bool>& deviceConnected);
    // Clears running without waiting; the thread leaves at its next check.
    void requestStop();
    // Clears running and joins the thread.
    void stop();

private:
    MeterState& state_;
    MeasurementQueue& queue_;

public:
    std::atomic<bool> running{false};
    std::atomic<int> status{static_cast<int>(WorkerStatus::Idle)};

private:
    std::thread thread_;

    void run(std::atomic<bool>& deviceConnected);
    void setStatus(WorkerStatus s) { status.store(static_cast<int>(s)); }
    void reportBusy();
    void connect(gp::hid::Device& device);
    // Polls until running clears or the meter stops answering.
    void poll(gp::hid::Device& device);
    bool pollElectrical(gp::hid::Device& device, gp::q7::Record& record);
    void storeElectrical(const gp::q7::Record& record);
    void storeAux(const gp::q7::Record& record);
    void sendSwitchRequests(gp::hid::Device& device, gp::q7::Record& scratch);
    void disconnect(std::atomic<bool>& deviceConnected);
};

namespace gp::q7 {
// The meter's name from an Identify reply's bytes 3 to 17: printable ASCII
// up to the first other byte, without '"' and ',', trailing blanks cut.
std::string meterNameFromReply(const uint8_t* reply);
}  // namespace gp::q7

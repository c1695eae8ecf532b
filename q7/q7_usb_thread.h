#pragma once
// The Q7 waveform meter's device worker. While it runs, its thread looks
// for the meter over HID, reports when another program holds it, connects,
// identifies it and polls it: the electrical record every cycle (the live
// readings and one queued reading) and the auxiliary record (the Q7 fields),
// both handed unchanged to the panel bridge; the panel's switch requests go
// back to the meter.
#include <atomic>
#include <cstdint>
#include <string>

#include "acquisition/meter_state.h"
#include "acquisition/worker_kit.h"
#include "common/repeat_gate.h"
#include "platform/hid.h"
#include "q7/q7_records.h"
#include "q7/q7_switch_pacer.h"

class Q7UsbThread : public gp::DeviceWorker<Q7UsbThread> {
public:
    using DeviceWorker::DeviceWorker;
    ~Q7UsbThread() { stop(); }

private:
    void reportBusy();
    void connect(gp::hid::Device& device);
    // Polls until running clears or the meter stops answering.
    void poll(gp::hid::Device& device);
    // The electrical record, tried again after a pause while the meter does
    // not answer; switch requests are served between the tries.
    bool pollElectrical(gp::hid::Device& device, gp::q7::Record& record, gp::q7::Record& scratch);
    void storeElectrical(const gp::q7::Record& record);
    void storeAux(const gp::q7::Record& record);
    // One turn of the panel's switch requests, between two transactions of
    // the poll: when the gap since the last switch has passed, sends the
    // bridge's oldest request that can still reach the meter in time,
    // dropping those that cannot.
    void serveSwitch(gp::hid::Device& device, gp::q7::Record& scratch);
    void logSwitch(uint8_t a, uint8_t b, const char* outcome, int64_t nowMs);
    // A request that does not switch the meter: logged, and shown as a
    // click not taken.
    void dropSwitch(uint8_t a, uint8_t b, const char* outcome, int64_t nowMs);
    void disconnect(std::atomic<bool>& deviceConnected);

    // One look for the meter: busy report, or open, connect, poll, end.
    int64_t runPass(std::atomic<bool>& deviceConnected);
    static const gp::WorkerThreadLines kThreadLines;
    friend DeviceWorker;

    // The gap between switches, and the gate of their lines (the panel
    // decides how often they come).
    gp::q7::SwitchPacer switchPacer_;
    gp::log::RepeatGate switchLines_;
};

namespace gp::q7 {
// The meter's name from an Identify reply's bytes 3 to 17: printable ASCII
// up to the first other byte, without '"' and ',', trailing blanks cut.
std::string meterNameFromReply(const uint8_t* reply);
}  // namespace gp::q7

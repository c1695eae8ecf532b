#pragma once
// Device worker for Siglent (and compatible) bench multimeters on USBTMC:
// finds and opens the instrument through the USB bulk service, identifies it
// with "*IDN?", then polls "FUNC?" and "READ?", sending the UI's queued SCPI
// commands between polls. stop() returns within a few hundred ms even while a
// read is pending.
//
// When a connection ends only MeterState::connected is cleared; the device
// type, id and port label keep the last instrument's values until the next
// connection.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "acquisition/meter_state.h"
#include "acquisition/scpi_parser.h"
#include "acquisition/worker_kit.h"

struct UsbtmcHandle;

// The worker's own SCPIParser sits right after the two references.
class UsbtmcThread : public gp::DeviceWorker<UsbtmcThread, SCPIParser> {
public:
    using DeviceWorker::DeviceWorker;
    ~UsbtmcThread() { stop(); }

    // Queues one SCPI command for the instrument ("\n" is appended when
    // missing). Commands queued while disconnected go to the next instrument.
    void sendCommand(const std::string& command);

private:
    // "*IDN?" and the family test; 0 with the identification text, else the
    // pause in ms before the next scan.
    int identify(UsbtmcHandle& h, std::string& idText);
    void pollConnection(UsbtmcHandle& h);
    // One FUNC? exchange of the poll loop; false on a failed transfer.
    bool pollFunction(UsbtmcHandle& h);
    // One READ? exchange of the poll loop; false on a failed transfer.
    bool pollReading(UsbtmcHandle& h);
    void sendQueuedCommands(UsbtmcHandle& h);
    bool takeCommand(std::string& command);
    SCPIParser& parser() { return front_; }

    // One look for an instrument: open, identify, poll, close.
    int64_t runPass(std::atomic<bool>& deviceConnected);
    static const gp::WorkerThreadLines kThreadLines;
    friend DeviceWorker;

    uint8_t bTag_ = 1;
    uint64_t readCycleCount_ = 0;
    gp::ReadingWatch readingWatch_;
    std::mutex commandMutex_;
    std::deque<std::string> commandQueue_;
};

// The identification text the worker connects with for an "*IDN?" reply:
// what parser.parseIDN accepts, else the reply itself when its upper-cased
// text holds a USBTMC mark of a model (gp::kScpiModels); false for neither.
bool usbtmcIdentification(SCPIParser& parser, const std::string& reply, std::string& idText);

// True when a USB device of the Siglent match rule is present. Safe from any
// thread; false when USB cannot be listed.
bool siglentUsbtmcPresent();

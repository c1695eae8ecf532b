#pragma once
// Device worker for Siglent (and compatible) bench multimeters on USBTMC:
// finds and opens the instrument through the USB bulk service, identifies it
// with "*IDN?", then polls "FUNC?" and "READ?", sending the UI's queued SCPI
// commands between polls.
//
// When a connection ends only MeterState::connected is cleared; the device
// type, id and port label keep the last instrument's values until the next
// connection.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "acquisition/meter_state.h"
#include "acquisition/scpi_parser.h"

struct UsbtmcHandle;

class UsbtmcThread {
public:
    UsbtmcThread(MeterState& state, MeasurementQueue& queue);
    ~UsbtmcThread();
    UsbtmcThread(const UsbtmcThread&) = delete;
    UsbtmcThread& operator=(const UsbtmcThread&) = delete;

    // Returns at once while running; otherwise joins a finished thread and
    // starts the worker with the device-connected flag.
    void start(std::atomic<bool>& deviceConnected);
    void requestStop();
    // Clears running and joins; returns within a few hundred ms even while a
    // read is pending.
    void stop();

    // Queues one SCPI command for the instrument ("\n" is appended when
    // missing). Commands queued while disconnected go to the next instrument.
    void sendCommand(const std::string& command);

    // Read by the UI at any time.
    std::atomic<bool> running{false};
    std::atomic<int> status{static_cast<int>(WorkerStatus::Idle)};  // a WorkerStatus

private:
    void threadLoop(std::atomic<bool>& deviceConnected);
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

    MeterState& state_;
    MeasurementQueue& queue_;
    SCPIParser parser_;
    std::thread thread_;
    uint8_t bTag_ = 1;
    uint64_t readCycleCount_ = 0;
    std::mutex commandMutex_;
    std::deque<std::string> commandQueue_;
};

// True when a USB device of the Siglent match rule is present. Safe from any
// thread; false when USB cannot be listed.
bool siglentUsbtmcPresent();

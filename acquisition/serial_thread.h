#pragma once
// The serial device worker: owns one serial port, identifies what answers on
// it and polls it on its own thread.
//
// The UI thread calls start, stop and sendCommand and reads isRunning; all
// other members run on the worker thread. Each device family is a pair of
// members, <family>TryIdentify and <family>PollOnce, plus a mode flag that the
// successful identification sets; no flag set means SCPI. The families live in
// serial_<family>.cpp beside this file.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "acquisition/meter_state.h"
#include "platform/serial_port.h"

class SerialThread {
public:
    SerialThread(MeterState& state, MeasurementQueue& queue);
    ~SerialThread();
    SerialThread(const SerialThread&) = delete;
    SerialThread& operator=(const SerialThread&) = delete;

    // Opens the port and starts the worker. False when the worker already
    // runs or the port does not open.
    bool start(const std::string& portName, int baudRate);
    // Ends the worker: a port operation in progress fails at once; the port
    // is closed after the worker has been joined.
    void stop();
    // Queues one command, sent as given (terminator included). Never blocks;
    // ignored while the worker is not running.
    void sendCommand(const char* command);

    // False again once the worker has ended a connection by itself.
    bool isRunning() const { return running.load(); }

    static constexpr size_t kRingSlots = 16;
    static constexpr size_t kRingSlotSize = 128;

private:
    friend struct SerialThreadProbe;  // test access to the link operations

    using SteadyTime = std::chrono::steady_clock::time_point;

    MeterState& state;
    MeasurementQueue& queue;
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> commandsPending{false};
    // The open port; whoever exchanges a port out of the slot closes it.
    std::atomic<gp::serial::SerialPort*> portHandle{nullptr};

    char commandRing[kRingSlots][kRingSlotSize]{};
    std::atomic<size_t> commandWriteIndex{0};
    std::atomic<size_t> commandReadIndex{0};

    uint8_t rxBuffer[4096]{};
    size_t rxLength = 0;
    char lineBuffer[256]{};
    size_t lineLength = 0;
    uint64_t pollCount = 0;

    // ---- link (worker thread) ----
    bool openPort(const std::string& portName, int baudRate);
    void closePort();
    // Bytes read, 0 on time-out, -1 when the port is closed, failed or was
    // taken by stop.
    long readData(uint8_t* buffer, size_t count, int timeoutMs,
                  gp::serial::ReadMode mode = gp::serial::ReadMode::Full);
    bool writeCommand(const char* command);
    bool writeRaw(const uint8_t* data, size_t length);
    bool setPortBaudRate(int baudRate);
    void restoreDefaultCdcLineState();
    // DTR and RTS as given, other settings kept; false when the port is closed.
    bool setModemLines(bool dtr, bool rts);
    bool purgePort(bool receive, bool transmit);
    bool portOpen() const { return portHandle.load() != nullptr; }

    void threadLoop();
};

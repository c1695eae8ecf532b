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
#include <vector>

#include "acquisition/meter_state.h"
#include "acquisition/query_line.h"
#include "acquisition/riden_modbus.h"
#include "acquisition/scpi_parser.h"
#include "acquisition/worker_kit.h"
#include "platform/serial_port.h"
#include "platform/tty_identity.h"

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

    // With `hold`, a worker that has identified its instrument waits, having
    // sent it nothing but the identification, until releaseIdentified() (the
    // instrument is this window's: its start sequence and polling follow) or
    // stop() (it is not: nothing more reaches it, not even "SYST:LOC").
    void holdAfterIdentification(bool hold) { holdIdentified.store(hold); }
    void releaseIdentified() { identifiedReleased.store(true); }

    // Device ids the text meters build from the port name.
    static std::string pldDeviceIdForPort(const std::string& port);
    static std::string mbmDeviceIdForPort(const std::string& port);

    static constexpr size_t kRingSlots = 16;
    static constexpr size_t kRingSlotSize = 128;

private:
    friend struct SerialThreadProbe;  // test access to the link operations

    using SteadyTime = std::chrono::steady_clock::time_point;

    MeterState& state;
    MeasurementQueue& queue;
    SCPIParser parser;
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> commandsPending{false};
    std::atomic<bool> holdIdentified{false};
    std::atomic<bool> identifiedReleased{false};
    // The open port; whoever exchanges a port out of the slot closes it.
    std::atomic<gp::serial::SerialPort*> portHandle{nullptr};
    // The pseudo-terminals this worker opened: a path reopens only as the
    // same pair (UI thread, in start).
    gp::serial::TtyMemory ttyMemory;

    char commandRing[kRingSlots][kRingSlotSize]{};
    std::atomic<size_t> commandWriteIndex{0};
    std::atomic<size_t> commandReadIndex{0};

    uint8_t rxBuffer[4096]{};
    size_t rxLength = 0;
    char lineBuffer[256]{};
    size_t lineLength = 0;
    // The line being received is dropped whole (over-long, or begun before
    // the query on the line): its bytes up to its terminator are skipped.
    bool skipToLineEnd = false;
    uint64_t pollCount = 0;

    // One query on the line at a time (the meter's "FUNC?" or measurement,
    // a supply's phase), and which query a reply line answers.
    gp::QueryLine queryLine;
    bool functionCheckDue = true;
    int64_t functionCheckSentMs = 0;
    gp::ReadingWatch readingWatch;

    // Power-supply polling: phases 0-3, each query on queryLine.
    int psuPhase = 0;
    int psuPhaseFailures[4]{};
    // Phases answered on this connection: the supply has their query, so
    // their time-outs are the line's; they are never skipped and do not
    // restart the silence clock.
    bool psuPhaseAnswered[4]{};
    bool psuSetVoltageSeen = false;

    // A meter that answered nothing for a while may be another one now (the
    // meter behind an adapter that stays was swapped): it is asked for its
    // identification again, and its readings are held until it has answered.
    // When the last "*IDN?" of that went out (0 while none is asked); the
    // readings held; whether another identity answered, which ends the
    // session.
    int64_t identityAskedMs = 0;
    std::vector<MeasurementData> readingsHeld;
    bool identityChanged = false;

    // Numeric SCPI lines become readings only once the device is identified.
    bool readingsAllowed = false;
    // Set by the worker when a stop ends an identified SCPI connection: stop()
    // then returns the instrument to local control on the port it took.
    std::atomic<bool> localOnStop{false};

    // ---- families (serial_<family>.cpp) ----
    bool ridenMode = false;
    uint16_t ridenModel = 0;
    RidenScale ridenScale;  // of the last poll; the set points are written at it
    bool ridenScaleKnown = false;  // false until a model with current ranges was polled
    SteadyTime ridenLastUnlock{};

    bool avhzyMode = false;
    bool avhzyLegacy = false;
    uint8_t avhzyFrameBuffer[512]{};
    size_t avhzyFrameLength = 0;
    SteadyTime avhzyLastRequest{};

    bool uulMode = false;
    uint8_t uulBuffer[4096]{};
    size_t uulLength = 0;

    bool pldMode = false;
    char pldLine[160]{};
    size_t pldLineLength = 0;

    bool mbmMode = false;
    char mbmLine[256]{};
    size_t mbmLineLength = 0;

    bool ibridgeMode = false;
    char ibridgeLine[128]{};
    size_t ibridgeLineLength = 0;
    uint8_t ibridgePacketBuffer[512]{};
    size_t ibridgePacketLength = 0;

    // ---- link (worker thread) ----
    bool openPort(const std::string& portName, int baudRate);
    // After openPort, on the worker: the line settles for 150 ms, then both
    // directions are purged again.
    void settleAfterOpen();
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

    // Discards every queued command (families that take none).
    void discardQueuedCommands();

    // ---- worker body (serial_worker.cpp, serial_scpi.cpp) ----
    enum class PassResult { Continue, Stop, Disconnect };

    void threadLoop();
    // Waits for releaseIdentified() while held; false when stopped first.
    bool awaitRelease();
    void resetConnectionState();
    void resetFamilyState();
    bool identifyScpi();
    bool readIdnReply();
    bool identifyFamilies();
    // The non-SCPI families in the order identification tries them (the
    // order is behaviour), each with the line change made just before it and
    // its name in the line that says none answered.
    enum class LineChange { None, DefaultCdc, Baud115200 };
    struct ChainStep {
        const char* name;
        LineChange before;
        bool (SerialThread::*tryIdentify)();
    };
    static const ChainStep kIdentifyChain[6];
    // The poll loop's family table, in dispatch order; no flag set means SCPI.
    enum class QueuedCommands { Translate, Discard, Keep };
    struct FamilyRow {
        bool SerialThread::*modeFlag;
        bool (SerialThread::*pollOnce)();
        int pauseMs;
        int64_t silenceLimitMs;
        const char* silenceMessage;  // null: "No data for <ms> ms - assuming disconnect"
        QueuedCommands commands;
    };
    static const FamilyRow kFamilyRows[6];
    const FamilyRow* activeFamily() const;
    PassResult familyPass(const FamilyRow& row, int64_t& lastDataMs);
    PassResult scpiPass(int64_t& lastDataMs, DeviceType& previousType);
    PassResult psuPhaseStep(int64_t& lastDataMs);
    PassResult meterQueryStep(DeviceType type);
    PassResult identityRecheckStep();
    void identityAnswered(const std::string& idn);
    void takeReading(const MeasurementData& reading);
    PassResult writeFailed();
    void advancePsuPhase();
    void completePsuPhase();
    void processBuffer();
    void handleLine(DeviceType& type);
    void lineDroppedWhole(DeviceType type);
    void handleMeterReply(const char* line, size_t length);
    void handlePsuReply(const char* line, size_t length);
    bool storePsuReply(int phase, const char* line, size_t length);
    unsigned psuReplyPhases(const char* line, size_t length) const;
    int psuSyncPhase() const;
    bool psuPhaseSkipped(int phase) const;
    void dropPartialLine();
    void endConnection(bool disconnected);
    bool deviceIdEmpty() const;

    // ---- family steps: each TryIdentify clears its own state first and
    // returns true only after storing deviceId and deviceType and setting its
    // mode flag; each PollOnce returns true when the device answered ----
    bool ridenTryIdentify();
    bool ridenPollOnce();
    // Turns the UI's power-supply commands into register writes.
    void ridenDrainCommands();
    bool ridenWriteRegister(uint16_t reg, uint16_t value);
    bool ridenAbsorbWriteSingleResponse();

    bool uulTryIdentify();
    bool uulPollOnce();
    bool mbmTryIdentify();
    bool mbmPollOnce();
    bool ibridgeTryIdentify();
    bool ibridgePollOnce();
    bool pldTryIdentify();
    bool pldPollOnce();
    bool avhzyTryIdentify();
    bool avhzyPollOnce();
    bool avhzyPollLegacy();
    // One C3 frame with one write; false unless all of it was written.
    bool avhzySendFramed(const uint8_t* payload, size_t length);
    bool avhzySendPoll();
    // DTR off, RTS on; nothing when the port is closed.
    void applyAvhzyCdcLineState();
    // Reads until a telemetry frame or the end of the window; false when a
    // read fails, the port goes or the worker is stopping.
    bool avhzyRunFrameWindow(std::chrono::milliseconds window, int readMs, std::string* name,
                             bool& telemetry);
    // "Get Meter Data" and its five floats; false when the write fails, the
    // window ends first, a read fails, the worker is stopping or voltage,
    // current or power is not finite.
    bool avhzyLegacyExchange(std::chrono::milliseconds window, int readMs,
                             gp::serial::ReadMode mode, struct AvhzyValues& reading);
    // One read into the receive window, then every whole frame in it.
    bool avhzyReadFrames(size_t count, int readMs, std::string* name, bool& telemetry);
};

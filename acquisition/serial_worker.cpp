// The serial worker's session: identification chain, poll loop dispatch and
// the end of a connection. The SCPI path is in serial_scpi.cpp, each other
// family in serial_<family>.cpp.
#include <iterator>

#include <pthread.h>

#include "acquisition/serial_log.h"
#include "acquisition/serial_thread.h"
#include "acquisition/worker_kit.h"
#include "common/clock.h"

namespace {

constexpr int kOpenSettleMs = 150;
constexpr int kIdnAttempts = 5;
constexpr int kIdnSettleMs = 150;
constexpr int kIdnReadMs = 500;
constexpr int64_t kFamilySilenceMs = 5000;
constexpr int64_t kIbridgeSilenceMs = 6000;

// Does not watch the running flag, unlike gp::sleepWhileRunning(), so a stop waits out the whole
// pause. Keep the pauses short; the longest in the family rows is 50 ms.
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Takes textMutex, which is not recursive, so a caller must not hold it already.
bool SerialThread::deviceIdEmpty() const {
    std::lock_guard<std::mutex> lk(state.textMutex);
    return state.deviceId.empty();
}

// Empties the queue by moving the read index up to the write index, without looking at the
// entries. A command added after the load stays queued.
void SerialThread::discardQueuedCommands() {
    commandReadIndex.store(commandWriteIndex.load(std::memory_order_acquire),
                           std::memory_order_release);
}

// Clearing the mode flags makes activeFamily() return null. Runs at both ends of a session, from
// resetConnectionState() and endConnection().
void SerialThread::resetFamilyState() {
    ridenMode = false;
    ridenModel = 0;
    ridenScale = {};
    ridenScaleKnown = false;
    avhzyMode = false;
    avhzyLegacy = false;
    avhzyFrameLength = 0;
    uulMode = false;
    uulLength = 0;
    pldMode = false;
    pldLineLength = 0;
    mbmMode = false;
    mbmLineLength = 0;
    ibridgeMode = false;
    ibridgeLineLength = 0;
    ibridgePacketLength = 0;
}

void SerialThread::resetConnectionState() {
    rxLength = 0;
    lineLength = 0;
    skipToLineEnd = false;
    pollCount = 0;
    queryLine = gp::QueryLine();
    functionCheckDue = true;
    psuPhase = 0;
    for (int& f : psuPhaseFailures) f = 0;
    for (bool& a : psuPhaseAnswered) a = false;
    psuSetVoltageSeen = false;
    identityAskedMs = 0;
    readingsHeld.clear();
    identityChanged = false;
    readingsAllowed = false;
    localOnStop.store(false);
    // Only a release given after this point lets awaitRelease() go on.
    identifiedReleased.store(false);
    resetFamilyState();
}

// A silent device costs up to 150 ms settling and 500 ms reading per attempt, so about 5 x 650 ms
// = 3.25 s pass before the family chain starts.
bool SerialThread::identifyScpi() {
    for (int attempt = 0; attempt < kIdnAttempts && running.load(); ++attempt) {
        writeCommand("*IDN?\n");
        gp::sleepWhileRunning(running, kIdnSettleMs);
        if (readIdnReply()) return true;
    }
    return false;
}

// Takes what arrives within the reply window, line by line, and ends as soon
// as a line has identified the device; a silent device runs out the window.
bool SerialThread::readIdnReply() {
    const int64_t end = gp::steadyMs() + kIdnReadMs;
    // Each read gets only what is left of the window: after data at 120 ms the next one may wait
    // 380 ms. Bytes that identify nothing therefore cannot extend the reply time.
    for (int64_t left = kIdnReadMs; left > 0; left = end - gp::steadyMs()) {
        const long n = readData(rxBuffer + rxLength, sizeof rxBuffer - rxLength,
                                static_cast<int>(left), gp::serial::ReadMode::FirstByte);
        if (n < 0) return false;
        if (n > 0) {
            rxLength += static_cast<size_t>(n);
            processBuffer();
        }
        // A filled device id is the sign of success, so the id must be empty when the session
        // starts; an old one would end the wait after the first read.
        if (!deviceIdEmpty()) return true;
    }
    return false;
}

// Tried from top to bottom, and the first match wins. A failed step's line change is not undone:
// AVHzY leaves the port at 115200, so the Riden step restores the default first. Moving a row can
// therefore change the line settings that later rows see. The names also appear in the log line
// for an unidentified device.
const SerialThread::ChainStep SerialThread::kIdentifyChain[6] = {
    {"POWER METER JSON", LineChange::None, &SerialThread::uulTryIdentify},
    {"MBM (INA260 text)", LineChange::None, &SerialThread::mbmTryIdentify},
    {"iBridge A3", LineChange::None, &SerialThread::ibridgeTryIdentify},
    {"PLD USB-C", LineChange::DefaultCdc, &SerialThread::pldTryIdentify},
    {"AVHzY", LineChange::Baud115200, &SerialThread::avhzyTryIdentify},
    {"Riden Modbus", LineChange::DefaultCdc, &SerialThread::ridenTryIdentify},
};

// A stop skips the rest of the chain.
bool SerialThread::identifyFamilies() {
    for (const ChainStep& step : kIdentifyChain) {
        if (!running.load()) return false;
        if (step.before == LineChange::DefaultCdc) restoreDefaultCdcLineState();
        if (step.before == LineChange::Baud115200) setPortBaudRate(115200);
        if ((this->*step.tryIdentify)()) return true;
    }
    return false;
}

// The wait comes before the purge, so that bytes arriving while the port settles are dropped too.
void SerialThread::settleAfterOpen() {
    gp::sleepWhileRunning(running, kOpenSettleMs);
    purgePort(true, true);
}

// Returns at once when no hold is set. False means a stop was requested, before or during the
// hold, and the caller must then end the session instead of polling.
bool SerialThread::awaitRelease() {
    while (holdIdentified.load() && !identifiedReleased.load()) {
        if (!running.load()) return false;
        gp::sleepWhileRunning(running, 10);
    }
    return running.load();
}

void SerialThread::threadLoop() {
    pthread_setname_np(pthread_self(), "gp-serial");
    settleAfterOpen();
    resetConnectionState();

    bool identified = identifyScpi();
    if (!identified) {
        const bool family = identifyFamilies();
        if (family && !awaitRelease()) {
            endConnection(false);
            return;
        }
        if (!family) {
            // identifyFamilies() returns false for a stop as well as for no match, and the running
            // flag tells them apart. After a stop the port is left to stop(); without a match this
            // thread closes it itself.
            if (!running.load()) {
                endConnection(false);
                return;
            }
            std::string tried = "No OWON *IDN?";
            for (const ChainStep& step : kIdentifyChain) {
                tried += &step == &kIdentifyChain[std::size(kIdentifyChain) - 1] ? ", or " : ", ";
                tried += step.name;
            }
            serialLog(tried + " on " + state.portNameCopy());
            running.store(false);
            state.connected.store(false);
            closePort();
            return;
        }
        // The *IDN? attempts may have left part of a family device's data in the SCPI line buffer.
        // The family's own buffers, such as uulBuffer, are kept.
        purgePort(true, false);
        rxLength = 0;
        lineLength = 0;
        skipToLineEnd = false;
        if (ridenMode) {
            // Comes after awaitRelease(), so the unlock is not written while the session is held.
            // A missing ack is only logged, and the unlock time is set either way.
            if (!ridenWriteRegister(15, 0))
                serialLog("Riden Modbus: initial keypad unlock (reg 15) ack missing or invalid");
            ridenLastUnlock = std::chrono::steady_clock::now();
        }
    }

    // True only on the SCPI path; a family device has already waited for its release above.
    if (identified && !awaitRelease()) {
        endConnection(false);
        return;
    }
    serialLog("Identified: " + state.deviceIdCopy());
    DeviceType type = state.deviceType.load();
    if (type == DeviceType::Multimeter) {
        writeCommand("RATE F\n");
        sleepMs(10);
    }
    // endConnection() also reads this flag: a session stopped before this point does not ask for
    // the return to local control.
    readingsAllowed = true;
    readingWatch.start();

    // Starts at the current time, so a device gets its full silence limit before the first reading
    // is due.
    int64_t lastDataMs = gp::steadyMs();
    PassResult result = PassResult::Continue;
    while (result == PassResult::Continue) {
        if (!running.load()) {
            result = PassResult::Stop;
            break;
        }
        const FamilyRow* family = activeFamily();
        result = family ? familyPass(*family, lastDataMs) : scpiPass(lastDataMs, type);
    }
    endConnection(result == PassResult::Disconnect);
}

// Each row gives the mode flag, poll step, pause in ms, silence limit, silence message and
// handling of queued commands. The messages spell out the limit in seconds, so change them
// together with the constants. A null message selects the general text in familyPass().
const SerialThread::FamilyRow SerialThread::kFamilyRows[6] = {
    {&SerialThread::ridenMode, &SerialThread::ridenPollOnce, 50, kFamilySilenceMs, nullptr,
     QueuedCommands::Translate},
    {&SerialThread::uulMode, &SerialThread::uulPollOnce, 3, kFamilySilenceMs,
     "POWER METER JSON: no data for 5 s — disconnect", QueuedCommands::Discard},
    {&SerialThread::mbmMode, &SerialThread::mbmPollOnce, 3, kFamilySilenceMs,
     "MBM Meter: no data for 5 s — disconnect", QueuedCommands::Discard},
    {&SerialThread::ibridgeMode, &SerialThread::ibridgePollOnce, 3, kIbridgeSilenceMs,
     "iBridge A3: no data for 6 s — disconnect", QueuedCommands::Discard},
    {&SerialThread::pldMode, &SerialThread::pldPollOnce, 3, kFamilySilenceMs,
     "PLD USB-C: no data for 5 s — disconnect", QueuedCommands::Discard},
    {&SerialThread::avhzyMode, &SerialThread::avhzyPollOnce, 25, kFamilySilenceMs,
     "AVHzY: no response for 5 s — disconnect", QueuedCommands::Keep},
};

// Null means that no family flag is set, and threadLoop() then runs the SCPI pass.
const SerialThread::FamilyRow* SerialThread::activeFamily() const {
    for (const FamilyRow& row : kFamilyRows)
        if (this->*row.modeFlag) return &row;
    return nullptr;
}

SerialThread::PassResult SerialThread::familyPass(const FamilyRow& row, int64_t& lastDataMs) {
    // Keep is tested first, so such a row leaves commandsPending as it is. For the others the flag
    // is cleared before the queue is handled; a command that raises it meanwhile is seen on the
    // next pass.
    if (row.commands != QueuedCommands::Keep && commandsPending.exchange(false)) {
        if (row.commands == QueuedCommands::Translate)
            ridenDrainCommands();
        else
            discardQueuedCommands();
    }
    if ((this->*row.pollOnce)()) {
        // Counts passes, not readings: a poll that applied four objects still adds one.
        state.sampleCount.fetch_add(1);
        lastDataMs = gp::steadyMs();
    }
    sleepMs(row.pauseMs);
    const int64_t silence = gp::steadyMs() - lastDataMs;
    // With a limit of 5000 ms, a silence of exactly 5000 goes on and 5001 ends the session.
    if (silence <= row.silenceLimitMs) return PassResult::Continue;
    // A stop during a silent pass must not be reported as a disconnect, because endConnection()
    // would then delete the port that belongs to stop().
    if (!running.load()) return PassResult::Stop;
    if (row.silenceMessage)
        serialLog(row.silenceMessage);
    else
        serialLog("No data for " + std::to_string(silence) + " ms - assuming disconnect");
    return PassResult::Disconnect;
}

// Local control is requested only for an SCPI session that had reached polling and was not lost.
// On a disconnect the port pointer is swapped for null before the delete, so no other thread can
// take it from portHandle afterwards.
void SerialThread::endConnection(bool disconnected) {
    // The stop path's "SYST:LOC" is written by stop() on the port it took,
    // once this thread has been joined.
    if (!disconnected && !activeFamily() && readingsAllowed) localOnStop.store(true);

    running.store(false);
    gp::clearConnectionFields(state);
    // The line values (D+/D-, iBridge lines) too: one session's values must
    // not show in the next.
    for (auto field : {&MeterState::voltage, &MeterState::current, &MeterState::power,
                       &MeterState::setVoltage, &MeterState::setCurrent, &MeterState::dmmValue,
                       &MeterState::dataPlusVolts, &MeterState::dataMinusVolts,
                       &MeterState::lineDataPlus, &MeterState::lineDataMinus, &MeterState::lineCc1,
                       &MeterState::lineCc2})
        (state.*field).store(0.0);
    for (auto flag : {&MeterState::setpointsValid, &MeterState::ovpTripped,
                      &MeterState::ocpTripped, &MeterState::otpTripped, &MeterState::outputOn,
                      &MeterState::dmmValid, &MeterState::lineDataPlusValid,
                      &MeterState::lineDataMinusValid, &MeterState::lineCc1Valid,
                      &MeterState::lineCc2Valid, &MeterState::busVoltageSeen})
        (state.*flag).store(false);
    state.psuState.store(-1);
    // Has to stay below the activeFamily() test at the top, which reads the flags cleared here;
    // otherwise a family session would look like an SCPI one.
    resetFamilyState();

    // After a stop the port belongs to stop(), which closes it after the join.
    if (disconnected) delete portHandle.exchange(nullptr);
    serialLog(std::string("Thread exited (disconnected=") + (disconnected ? "1" : "0") + ")");
}

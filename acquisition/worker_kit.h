#pragma once
// The device-worker contract, written once: the members every non-serial
// worker starts with, start/requestStop/stop, the scan loop, the connect and
// end-of-connection steps, sliced waits, the device-connected flag, how one
// reading is published into the model, and the one log line of a device that
// stays attached but stops sending readings.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "acquisition/meter_state.h"
#include "common/tagged_log.h"

namespace gp {

// Sleeps up to `ms` in slices of at most 100 ms; returns early (false) as soon
// as `running` is clear, true when the whole time passed with it set.
bool sleepWhileRunning(const std::atomic<bool>& running, int64_t ms);

// Takes the device-connected flag: true only for the caller that turned it
// from false to true. A worker calls this at the moment it connects.
bool takeDeviceFlag(std::atomic<bool>& deviceConnected);
// Clears the flag; only its holder calls this.
void releaseDeviceFlag(std::atomic<bool>& deviceConnected);

// The end of a connection in the model's order: connected false, device type
// 0, both texts empty (in one critical section), no supply reading seen.
void clearConnectionFields(MeterState& state);

// What publishReading writes besides the queued reading.
struct Published {
    bool mode = true;       // MeterState::mode := the reading's mode
    bool lastValue = true;  // MeterState::lastValue := the reading's value
    bool count = true;      // MeterState::sampleCount + 1
};

// One primary reading into the model. The store order every producer keeps:
// the model's fields first (mode, lastValue), then the sample count, then the
// try-enqueue, so a reading the UI takes from the queue is never newer than
// the fields beside it. A full queue drops the reading without a log line; it
// has been counted all the same.
void publishReading(MeterState& state, MeasurementQueue& queue, const MeasurementData& reading,
                    Published fields = {});

// A reply line that is neither a reading nor what its query asked for: one
// rate-limited line with its text made safe; the line itself is dropped.
void logDroppedReply(const log::Tagged& log, std::string_view reply);

// Readings that stop while the device stays attached (it still answers, or
// its link is still up): one log line once none has come for kStoppedAfterMs,
// and one more only after readings came again and stopped again.
class ReadingWatch {
public:
    static constexpr int64_t kStoppedAfterMs = 3000;

    // Readings are due from now on: at the start of a connection.
    void start();
    // A reading came from the device; any thread.
    void reading();
    // On the worker's loop: writes the line to `log` when readings stopped.
    void check(const log::Tagged& log);

private:
    std::atomic<int64_t> lastMs_{0};
    bool logged_ = false;  // the checking thread only
};

// Members a worker places right after the two references (none by default).
struct NoFrontMembers {};

// The two lines a worker thread writes when it starts and when it ends, and
// where they go.
struct WorkerThreadLines {
    const char* started;
    const char* ended;
    void (*log)(std::string_view line);
};

// The device-worker base. `Self` derives from DeviceWorker<Self> and gives,
// reachable with `friend DeviceWorker`:
//   static const WorkerThreadLines kThreadLines;
//   int64_t runPass(std::atomic<bool>& deviceConnected);
// runPass is one look for the device (look, connect, poll, end): it sets its
// own status and returns the pause in ms before the next look (0 for none).
// The members come in the contract's order: the MeterState and
// MeasurementQueue references, `Front` (the USBTMC worker's parser),
// `running`, `status`, the thread; Self's own members follow.
//
// Nothing here is virtual. The loop runs on Self's members, which are gone by
// the time this base is destroyed, so Self's destructor calls stop(); a thread
// still running when the base goes ends the program (std::thread's destructor)
// rather than racing the teardown.
template <class Self, class Front = NoFrontMembers>
class DeviceWorker {
public:
    // The pause while another source holds the device-connected flag.
    static constexpr int64_t kFlagHeldMs = 1000;

    // Keeps both references; `running` false, `status` Idle, no thread.
    DeviceWorker(MeterState& state, MeasurementQueue& queue) : state_(state), queue_(queue) {}
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // Returns at once while `running` is set; otherwise joins a thread left
    // from an earlier run, sets `running` and runs threadLoop with the flag on
    // a new thread. The flag must outlive the worker.
    void start(std::atomic<bool>& deviceConnected) {
        if (running.load()) return;
        if (thread_.joinable()) thread_.join();
        running.store(true);
        thread_ = std::thread([this, &deviceConnected] { threadLoop(deviceConnected); });
    }
    // Clears `running` and returns without waiting.
    void requestStop() { running.store(false); }
    // Clears `running` and joins the thread when there is one.
    void stop() {
        running.store(false);
        if (thread_.joinable()) thread_.join();
    }

protected:
    ~DeviceWorker() = default;

    MeterState& state_;
    MeasurementQueue& queue_;
    [[no_unique_address]] Front front_{};

public:
    // Read by the UI at any time.
    std::atomic<bool> running{false};
    std::atomic<WorkerStatus> status{WorkerStatus::Idle};

protected:
    std::thread thread_;

    void setStatus(WorkerStatus s) { status.store(s); }
    bool pauseMs(int64_t ms) { return sleepWhileRunning(running, ms); }

    // Reports Idle and gives `ms`: the pause a pass asks for when it ends
    // without a connection.
    int64_t idleFor(int64_t ms) {
        setStatus(WorkerStatus::Idle);
        return ms;
    }

    // The connect step, once the flag is taken: Connected, then the model's
    // connection fields in the contract's order.
    void announceConnection(DeviceType type, const std::string& deviceId, const std::string& portName) {
        setStatus(WorkerStatus::Connected);
        state_.connected.store(true);
        state_.deviceType.store(type);
        state_.setTexts(deviceId, portName);
    }

    // The end of a connection: Idle, the connection fields cleared (and by
    // `clearOwn` those the worker adds), then the flag released. Fields
    // before the flag: once it is free another source may connect, and its
    // fields must not be wiped by us.
    template <class ClearOwn>
    void endConnection(std::atomic<bool>& deviceConnected, ClearOwn&& clearOwn) {
        setStatus(WorkerStatus::Idle);
        clearConnectionFields(state_);
        clearOwn();
        releaseDeviceFlag(deviceConnected);
    }
    void endConnection(std::atomic<bool>& deviceConnected) {
        endConnection(deviceConnected, [] {});
    }

private:
    // The scan loop of the contract: started line, Idle; until `running`
    // clears, Idle and a pause while another source holds the flag, else one
    // pass; Idle and the ended line.
    void threadLoop(std::atomic<bool>& deviceConnected) {
        const WorkerThreadLines& lines = Self::kThreadLines;
        lines.log(lines.started);
        setStatus(WorkerStatus::Idle);
        while (running.load()) {
            if (deviceConnected.load()) {
                pauseMs(idleFor(kFlagHeldMs));
                continue;
            }
            if (const int64_t ms = self().runPass(deviceConnected)) pauseMs(ms);
        }
        setStatus(WorkerStatus::Idle);
        lines.log(lines.ended);
    }

    Self& self() { return static_cast<Self&>(*this); }
};

}  // namespace gp

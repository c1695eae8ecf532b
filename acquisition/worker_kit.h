#pragma once
// Pieces every non-serial device worker shares: sliced waits and the
// device-connected flag.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class MeterState;

namespace gp {

// Sleeps up to `ms` in slices of at most 100 ms; returns early (false) as soon
// as `running` is clear, true when the whole time passed with it set.
bool sleepWhileRunning(const std::atomic<bool>& running, int64_t ms);

// Takes the device-connected flag: true only for the caller that turned it
// from false to true. A worker calls this at the moment it connects.
bool takeDeviceFlag(std::atomic<bool>& deviceConnected);
// Clears the flag; only its holder calls this.
void releaseDeviceFlag(std::atomic<bool>& deviceConnected);

// The start and stop of the worker contract: startWorker returns at once
// while `running` is set; otherwise it joins a thread left from an earlier
// run, sets `running` and runs `body` on a new thread. stopWorker clears
// `running` and joins the thread when there is one.
void startWorker(std::atomic<bool>& running, std::thread& thread, std::function<void()> body);
void stopWorker(std::atomic<bool>& running, std::thread& thread);

// The end of a connection in the model's order: connected false, device type
// 0, both texts empty (in one critical section).
void clearConnectionFields(MeterState& state);

}  // namespace gp

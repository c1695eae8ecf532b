#pragma once
// Kit for simulated instruments on pseudo-terminals.
//
// A PtyDevice opens a pseudo-terminal pair, offers the slave path to the
// worker under test and serves the master on its own thread: every received
// byte is logged with its arrival time, then handed to onReceive. The baud
// rate the worker set is read from the master (cfgetospeed), and unplug()
// closes the master, which the worker sees as a hang-up.
//
// The device keeps a slave descriptor of its own open, so the worker can
// close and reopen the port without the pair going away; past the device's
// end it stays open for the rest of the process, so the terminal number is
// never another device's while a program may still retry its path.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/line_faults.h"

namespace gp::sim {

struct ReceivedChunk {
    int64_t steadyMs;  // when read
    std::string bytes;
    // Written after this (see Arrival): what was written before it had been read.
    int64_t sentAfterMs = 0;
};

// When bytes went onto the line, as the device can tell: written after
// sentAfterMs (everything written before then had been read) and before
// receivedMs (when they were read). A late-running serving thread widens the
// span; it never moves the true time outside it.
struct Arrival {
    int64_t sentAfterMs;
    int64_t receivedMs;
};

class PtyDevice {
public:
    struct Options {
        // Puts the slave into raw mode at once, so nothing echoes before the
        // worker has configured the port. Off to test the worker's own setup.
        bool rawAtStart = true;
    };

    PtyDevice();
    explicit PtyDevice(Options options);
    virtual ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    bool ok() const { return master_ >= 0 || unplugged_; }
    const std::string& slavePath() const { return slavePath_; }

    // Starts and stops the serving thread. A subclass calls stopServing() in
    // its own destructor before its members go.
    void startServing();
    void stopServing();

    // Closes the master: the slave side hangs up.
    void unplug();
    bool unplugged() const { return unplugged_; }

    // Writes bytes towards the worker, through the line faults. Thread-safe;
    // false once unplugged or when the worker does not read for a long while.
    bool send(std::string_view bytes);
    // Chunks handed to send() so far, whatever the line made of them.
    uint64_t sends() const { return sends_.load(); }
    // What the line does to the bytes sent from now on.
    void setLineFault(LineFault fault, uint32_t seed);

    // The baud rate on the line now (0 when unknown).
    int baud() const;

    std::string received() const;
    std::vector<ReceivedChunk> chunks() const;
    // Non-overlapping occurrences of `needle` in everything received.
    size_t count(std::string_view needle) const;
    // The default is a loaded machine's worst case for what a worker must send.
    bool waitForCount(std::string_view needle, size_t times,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    void clearReceived();

protected:
    // Called on the serving thread for each chunk read from the master.
    virtual void onReceive(const uint8_t* data, size_t length);
    // Called on the serving thread about every 2 ms, for timed replies.
    virtual void onTick(int64_t steadyMs);
    // For the bytes handed to the running onReceive.
    Arrival arrival() const { return arrival_; }

private:
    void serve();

    int master_ = -1;
    int slave_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> unplugged_{false};
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> serving_{false};

    mutable std::mutex writeMutex_;  // guards master_ writes and close
    mutable std::mutex logMutex_;
    std::vector<ReceivedChunk> chunks_;
    std::string received_;
    Arrival arrival_{0, 0};  // serving thread only
    LineFaults faults_;
    std::atomic<uint64_t> sends_{0};
};

}  // namespace gp::sim

#pragma once
// A fake HID transport for tests: simulated devices behind the HID service's
// interface. A model produces its input reports raw, as hidraw delivers them
// (no id byte when its report descriptor declares no report ids); handles
// return them in the Windows form through the same rule as the real backend.
//
// Faults a test can inject: open errors, failing reads and writes, stalled
// reads (every read times out), unplug (open handles fail for good, the
// device leaves the enumeration) and plug again.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace gp::sim {

using SimClock = std::chrono::steady_clock;

struct HidRecord {
    SimClock::time_point at;
    std::vector<uint8_t> bytes;  // as written, report id first
};

// A read that returned a report or ran out its time-out: when it returned,
// and its byte count (0 for the time-out).
struct HidRead {
    SimClock::time_point at;
    int bytes;
};

class SimHidDevice {
public:
    SimHidDevice(hid::DeviceInfo info, std::vector<uint8_t> reportDescriptor);
    virtual ~SimHidDevice();
    SimHidDevice(const SimHidDevice&) = delete;
    SimHidDevice& operator=(const SimHidDevice&) = delete;

    const hid::DeviceInfo& info() const { return info_; }
    bool numbered() const { return numbered_; }

    void setOpenError(hid::OpenError e);
    // Runs on every open attempt, before it is answered (outside the lock).
    void setOpenHook(std::function<void()> hook);
    void failNextReads(int n);
    void failNextWrites(int n);
    void setReadStall(bool on);
    void unplug();
    void plug();
    bool plugged() const;

    // Queues one raw input report and wakes a waiting read.
    void queueInput(std::vector<uint8_t> raw);

    std::vector<HidRecord> writes() const;
    std::vector<HidRecord> features() const;
    std::vector<HidRead> reads() const;
    int openCount() const;
    int openHandles() const;

protected:
    // Model hooks, called with the device lock held.
    // An output report (report id first); returns the byte count or -1.
    virtual int onOutputReport(const uint8_t* report, size_t n, SimClock::time_point now) = 0;
    virtual int onSetFeature(const uint8_t* report, size_t n);
    virtual int onGetFeature(uint8_t* buffer, size_t capacity);
    // Queues the timed reports that are due by `now`; returns when the next
    // one is due (time_point::max() for none).
    virtual SimClock::time_point pump(SimClock::time_point now);

    void queueInputLocked(std::vector<uint8_t> raw);
    std::mutex& lock() const { return m_; }

private:
    friend class SimHidHandle;
    friend class FakeHidTransport;

    hid::DeviceInfo info_;
    bool numbered_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::vector<uint8_t>> inputs_;
    std::vector<HidRecord> writes_;
    std::vector<HidRecord> features_;
    std::vector<HidRead> reads_;
    hid::OpenError openError_ = hid::OpenError::None;
    std::function<void()> openHook_;
    int failReads_ = 0;
    int failWrites_ = 0;
    bool stall_ = false;
    bool plugged_ = true;
    unsigned generation_ = 0;  // raised by unplug: older handles are stale
    int opens_ = 0;
    int handles_ = 0;
};

class FakeHidTransport : public hid::Transport {
public:
    void add(std::shared_ptr<SimHidDevice> device);
    std::vector<hid::DeviceInfo> enumerate(uint16_t vendorId = 0, uint16_t productId = 0) override;
    hid::OpenResult open(const std::string& path) override;
    int enumerateCount() const;

private:
    mutable std::mutex m_;
    std::vector<std::shared_ptr<SimHidDevice>> devices_;
    int enumerations_ = 0;
};

// A vendor-defined report descriptor with one input and one output report of
// `size` bytes, with report id `reportId` when it is not 0.
std::vector<uint8_t> vendorReportDescriptor(uint8_t size, uint8_t reportId = 0);

}  // namespace gp::sim

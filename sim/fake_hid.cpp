/*
 * Lets HID code run against simulated devices: the transport lists and opens them, and each
 * successful open yields a handle that passes reports to and from a shared SimHidDevice. The
 * device keeps the input queue, the injected faults and the traffic records under one mutex, while
 * a handle has only its generation and last error. A waiting read sleeps on the device's condition
 * variable and is woken by new input, a written report, a changed fault or an unplug. Model hooks
 * run with the mutex held, so they must queue through queueInputLocked; queueInput would lock it a
 * second time.
 */
#include "sim/fake_hid.h"

#include <algorithm>
#include <cstring>

namespace gp::sim {

// One open of a simulated device.
class SimHidHandle : public hid::Device {
public:
    // Shares ownership, so the device outlives its transport while a handle is open. The
    // generation is the one valid at the moment of opening.
    SimHidHandle(std::shared_ptr<SimHidDevice> d, unsigned generation)
        : d_(std::move(d)), generation_(generation) {}
    ~SimHidHandle() override {
        std::lock_guard<std::mutex> lk(d_->m_);
        --d_->handles_;
    }

    int write(const uint8_t* report, size_t length) override {
        std::lock_guard<std::mutex> lk(d_->m_);
        if (stale()) return failed(kRemoved);
        // Each failing call uses up one injected failure, and the report reaches neither the
        // records nor the model.
        if (d_->failWrites_ > 0) {
            --d_->failWrites_;
            return failed("simulated write failure");
        }
        const auto now = SimClock::now();
        // Recorded before the model answers, so a report it refuses shows up in writes() too.
        d_->writes_.push_back({now, std::vector<uint8_t>(report, report + length)});
        int n = d_->onOutputReport(report, length, now);
        // The write may have changed when the model's next report is due; a waiting read has to
        // ask pump again.
        d_->cv_.notify_all();
        return n < 0 ? failed("report refused") : n;
    }

    int read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        std::unique_lock<std::mutex> lk(d_->m_);
        // A negative time-out counts as 0: the read looks once and does not wait.
        const auto deadline = SimClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            // Checked after each wake-up, so an unplug ends a read that is already waiting.
            if (stale()) return failed(kRemoved);
            if (d_->failReads_ > 0) {
                --d_->failReads_;
                return failed("simulated read failure");
            }
            const auto now = SimClock::now();
            // Comes before the look at the queue, because it is what puts the timed reports that
            // are due into it.
            const auto nextDue = d_->pump(now);
            // A stall hides the queue without emptying it; reports that arrive meanwhile are
            // delivered once it is lifted, unless an unplug clears them.
            if (!d_->stall_ && !d_->inputs_.empty()) {
                std::vector<uint8_t> raw = std::move(d_->inputs_.front());
                d_->inputs_.pop_front();
                const int n = hid::readInWindowsForm(d_->numbered_, buffer, capacity, [&](uint8_t* b, size_t n) {
                    // A report longer than the room given is cut, and as it has left the queue
                    // already, the rest is lost.
                    const size_t k = std::min(n, raw.size());
                    if (k) std::memcpy(b, raw.data(), k);
                    return static_cast<int>(k);
                });
                d_->reads_.push_back({SimClock::now(), n});
                return n;
            }
            // Tested after the queue, so a report that is ready is returned even with a time-out
            // of 0.
            if (now >= deadline) {
                d_->reads_.push_back({SimClock::now(), 0});
                return 0;
            }
            // Wakes for whichever comes first. With 100 ms left and a report due in 30 ms, the
            // read wakes after 30 ms and lets pump queue it.
            d_->cv_.wait_until(lk, std::min(deadline, nextDue));
        }
    }

    int sendFeatureReport(const uint8_t* report, size_t length) override {
        std::lock_guard<std::mutex> lk(d_->m_);
        if (stale()) return failed(kRemoved);
        d_->features_.push_back({SimClock::now(), std::vector<uint8_t>(report, report + length)});
        const int n = d_->onSetFeature(report, length);
        return n < 0 ? failed("report refused") : n;
    }

    int getFeatureReport(uint8_t* buffer, size_t capacity) override {
        std::lock_guard<std::mutex> lk(d_->m_);
        if (stale()) return failed(kRemoved);
        const int n = d_->onGetFeature(buffer, capacity);
        return n < 0 ? failed("report refused") : n;
    }

    std::string lastError() const override { return lastError_; }

private:
    static constexpr const char* kRemoved = "device removed";

    // The plugged flag alone would bring old handles back to life: after unplug and plug, one
    // opened at generation 0 faces a device at generation 1 and stays dead.
    bool stale() const { return !d_->plugged_ || d_->generation_ != generation_; }
    int failed(const char* why) {
        lastError_ = why;
        return -1;
    }

    std::shared_ptr<SimHidDevice> d_;
    unsigned generation_;
    std::string lastError_ = "no error";
};

SimHidDevice::SimHidDevice(hid::DeviceInfo info, std::vector<uint8_t> reportDescriptor)
    : info_(std::move(info)),
      numbered_(hid::reportDescriptorHasIds(reportDescriptor.data(), reportDescriptor.size())) {}

SimHidDevice::~SimHidDevice() = default;

void SimHidDevice::setOpenError(hid::OpenError e) {
    std::lock_guard<std::mutex> lk(m_);
    openError_ = e;
}

void SimHidDevice::setOpenHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lk(m_);
    openHook_ = std::move(hook);
}

// Sets the count and does not add to it; 0 cancels what is left. The wake-up makes a read that is
// already waiting fail now.
void SimHidDevice::failNextReads(int n) {
    std::lock_guard<std::mutex> lk(m_);
    failReads_ = n;
    cv_.notify_all();
}

void SimHidDevice::failNextWrites(int n) {
    std::lock_guard<std::mutex> lk(m_);
    failWrites_ = n;
}

void SimHidDevice::setReadStall(bool on) {
    std::lock_guard<std::mutex> lk(m_);
    stall_ = on;
    cv_.notify_all();
}

void SimHidDevice::unplug() {
    std::lock_guard<std::mutex> lk(m_);
    plugged_ = false;
    ++generation_;
    // Reports not yet read go with the device, so a later open does not receive them.
    inputs_.clear();
    cv_.notify_all();
}

void SimHidDevice::plug() {
    std::lock_guard<std::mutex> lk(m_);
    plugged_ = true;
}

bool SimHidDevice::plugged() const {
    std::lock_guard<std::mutex> lk(m_);
    return plugged_;
}

void SimHidDevice::queueInput(std::vector<uint8_t> raw) {
    std::lock_guard<std::mutex> lk(m_);
    queueInputLocked(std::move(raw));
}

// The caller must hold the device lock, as the model hooks do.
void SimHidDevice::queueInputLocked(std::vector<uint8_t> raw) {
    inputs_.push_back(std::move(raw));
    cv_.notify_all();
}

std::vector<HidRecord> SimHidDevice::writes() const {
    std::lock_guard<std::mutex> lk(m_);
    return writes_;
}

std::vector<HidRead> SimHidDevice::reads() const {
    std::lock_guard<std::mutex> lk(m_);
    return reads_;
}

std::vector<HidRecord> SimHidDevice::features() const {
    std::lock_guard<std::mutex> lk(m_);
    return features_;
}

int SimHidDevice::openCount() const {
    std::lock_guard<std::mutex> lk(m_);
    return opens_;
}

int SimHidDevice::openHandles() const {
    std::lock_guard<std::mutex> lk(m_);
    return handles_;
}

// Models without feature reports refuse them; the handle turns -1 into its "report refused" error.
int SimHidDevice::onSetFeature(const uint8_t*, size_t) { return -1; }

int SimHidDevice::onGetFeature(uint8_t*, size_t) { return -1; }

// No timed reports: a read then waits until its own deadline or a wake-up.
SimClock::time_point SimHidDevice::pump(SimClock::time_point) { return SimClock::time_point::max(); }

void FakeHidTransport::add(std::shared_ptr<SimHidDevice> device) {
    std::lock_guard<std::mutex> lk(m_);
    devices_.push_back(std::move(device));
}

std::vector<hid::DeviceInfo> FakeHidTransport::enumerate(uint16_t vendorId, uint16_t productId) {
    std::lock_guard<std::mutex> lk(m_);
    ++enumerations_;
    std::vector<hid::DeviceInfo> out;
    for (const auto& d : devices_) {
        // Takes the device lock inside the transport's. open() lets go of the transport's lock
        // before it takes a device's, so the opposite order does not arise.
        if (!d->plugged()) continue;
        // An id of 0 matches every device, for the vendor and the product alike.
        if (vendorId && d->info().vendorId != vendorId) continue;
        if (productId && d->info().productId != productId) continue;
        out.push_back(d->info());
    }
    return out;
}

hid::OpenResult FakeHidTransport::open(const std::string& path) {
    std::shared_ptr<SimHidDevice> dev;
    {
        std::lock_guard<std::mutex> lk(m_);
        // The search does not stop at a match: of several devices with one path, the last added is
        // taken.
        for (const auto& d : devices_)
            if (d->info().path == path) dev = d;
    }
    hid::OpenResult r;
    r.error = hid::OpenError::NotFound;
    if (!dev) return r;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lk(dev->m_);
        hook = dev->openHook_;
    }
    // Called on a copy with no lock held, so the hook may itself unplug the device or set an open
    // error. Both are read afterwards and so decide this very attempt.
    if (hook) hook();
    std::lock_guard<std::mutex> lk(dev->m_);
    if (!dev->plugged_) return r;
    r.error = dev->openError_;
    if (r.error != hid::OpenError::None) return r;
    // Only successful opens are counted; refused ones return above.
    ++dev->opens_;
    ++dev->handles_;
    // The generation is read under the same lock as the plugged check, so no unplug can slip in
    // between and leave a handle that looks current.
    r.device = std::make_unique<SimHidHandle>(dev, dev->generation_);
    return r;
}

int FakeHidTransport::enumerateCount() const {
    std::lock_guard<std::mutex> lk(m_);
    return enumerations_;
}

std::vector<uint8_t> vendorReportDescriptor(uint8_t size, uint8_t reportId) {
    std::vector<uint8_t> d;
    d.reserve(28);  // the whole descriptor, one allocation
    d.insert(d.end(), {0x06, 0x00, 0xFF,  // usage page (vendor 0xFF00)
                       0x09, 0x01,        // usage 1
                       0xA1, 0x01});      // collection (application)
    // Id 0 stands for no report ids, so the item is left out and the device counts as unnumbered.
    if (reportId) d.insert(d.end(), {0x85, reportId});
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00,  // logical 0..255
                       0x75, 0x08, 0x95, size,        // size 8, count
                       0x09, 0x01, 0x81, 0x02,        // input
                       0x95, size, 0x09, 0x01, 0x91, 0x02,  // output
                       0xC0});
    return d;
}

}  // namespace gp::sim

/*
 * Plays the Bluetooth stack for tests: one callback thread delivers scan events and notifications
 * in the order they were posted, while connect, scan and subscribe calls run on the caller's own
 * thread. Callbacks run under the dispatch mutex, and the calls that set or clear a callback take
 * the same mutex, so from another thread they wait until a running callback has ended. The mutex
 * is recursive, so a callback can make those calls itself.
 */
#include "fake_ble_stack.h"

namespace fakeble {

CallbackThread::CallbackThread() : thread_([this] { run(); }) {}

// Tasks still queued are dropped, because run() looks at quit_ first; call drain() before this if
// they must run.
CallbackThread::~CallbackThread() {
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void CallbackThread::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
}

// A task leaves the queue before it runs, so an empty queue is not enough and busy_ is checked
// too. Called from a task, this would wait forever.
void CallbackThread::drain() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return tasks_.empty() && !busy_; });
}

void CallbackThread::run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        cv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
        if (quit_) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        // m_ is released before dispatch_ is taken, so a task can post more work, and a thread
        // that holds dispatch_ can post without a deadlock.
        lock.unlock();
        {
            std::lock_guard<std::recursive_mutex> d(dispatch_);
            task();
        }
        lock.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

std::vector<gp::ble::Service> FakePeripheral::services() {
    if (!connected_.load()) return advertised;
    if (!servicesError.empty()) throw gp::ble::Error(servicesError);
    return gatt;
}

void FakePeripheral::connect() {
    ++connectCalls;
    if (onConnect) onConnect();
    if (connectMode == ConnectMode::Throws) throw gp::ble::Error(connectError);
    connected_.store(connectMode == ConnectMode::Connects);
}

void FakePeripheral::disconnect() {
    ++disconnectCalls;
    {
        std::lock_guard<std::recursive_mutex> d(cbs_.dispatchMutex());
        callback_ = nullptr;
    }
    connected_.store(false);
}

void FakePeripheral::notify(const std::string& service, const std::string& characteristic,
                            gp::ble::NotifyCallback callback) {
    ++notifyCalls;
    std::lock_guard<std::recursive_mutex> d(cbs_.dispatchMutex());
    callback_ = std::move(callback);
    std::lock_guard<std::mutex> lock(m_);
    subService_ = service;
    subChar_ = characteristic;
}

void FakePeripheral::unsubscribe(const std::string&, const std::string&) {
    std::lock_guard<std::recursive_mutex> d(cbs_.dispatchMutex());
    callback_ = nullptr;
}

// callback_ is read when the task runs, so a notification still queued at disconnect() is dropped.
// The task holds a bare this, so the peripheral must outlive it.
void FakePeripheral::sendNotification(gp::ble::ByteArray payload) {
    cbs_.post([this, payload = std::move(payload)] {
        if (callback_) callback_(payload);
    });
}

std::string FakePeripheral::subscribedService() const {
    std::lock_guard<std::mutex> lock(m_);
    return subService_;
}

std::string FakePeripheral::subscribedCharacteristic() const {
    std::lock_guard<std::mutex> lock(m_);
    return subChar_;
}

void FakeAdapter::setCallbackOnScanFound(gp::ble::FoundCallback callback) {
    std::lock_guard<std::recursive_mutex> d(cbs_.dispatchMutex());
    found_ = std::move(callback);
}

void FakeAdapter::scanStart() {
    ++scanStarts;
    {
        std::lock_guard<std::recursive_mutex> d(cbs_.dispatchMutex());
        scanning_ = true;
        results_.clear();
    }
    for (const auto& p : advertising) {
        cbs_.post([this, p] {
            // scanStop() may have come between the post and this run; such an event is dropped.
            if (!scanning_) return;
            results_.push_back(p);
            if (found_) found_(p);
        });
    }
}

void FakeAdapter::scanStop() {
    ++scanStops;
    {
        std::lock_guard<std::recursive_mutex> d(cbs_.dispatchMutex());
        scanning_ = false;
        if (callsFoundAfterStop) kept_ = found_;
    }
    if (onScanStop) onScanStop();
}

void FakeAdapter::callFoundLate() {
    cbs_.post([this] {
        for (const auto& p : advertising)
            if (kept_) kept_(p);
    });
}

std::vector<gp::ble::PeripheralPtr> FakeAdapter::scanGetResults() {
    std::lock_guard<std::recursive_mutex> d(cbs_.dispatchMutex());
    return results_;
}

bool FakeAdapter::foundCallbackSet() {
    std::lock_guard<std::recursive_mutex> d(cbs_.dispatchMutex());
    return static_cast<bool>(found_);
}

std::vector<gp::ble::AdapterPtr> FakeStack::adapters() {
    ++calls;
    if (!error.empty()) throw gp::ble::Error(error);
    return list;
}

}  // namespace fakeble

#pragma once
// An in-process BLE stack for worker tests. Callbacks run on one thread of
// the fake's own, under one dispatch lock that disconnect, unsubscribe and
// callback changes also take: the guarantees of the real layer.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ble.h"

namespace fakeble {

// The fake's "library notification thread".
class CallbackThread {
public:
    CallbackThread();
    ~CallbackThread();
    // Runs `task` on the thread while holding the dispatch lock.
    void post(std::function<void()> task);
    // Waits until everything posted so far has run.
    void drain();
    std::recursive_mutex& dispatchMutex() { return dispatch_; }

private:
    void run();
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool quit_ = false;
    std::recursive_mutex dispatch_;
    std::thread thread_;
};

class FakePeripheral : public gp::ble::Peripheral {
public:
    enum class ConnectMode { Connects, Throws, StaysDown };

    FakePeripheral(CallbackThread& cbs, std::string name) : cbs_(cbs), name_(std::move(name)) {}

    // Set up before the worker starts.
    std::vector<gp::ble::Service> advertised;
    std::vector<gp::ble::Service> gatt;
    ConnectMode connectMode = ConnectMode::Connects;
    std::string connectError = "le-connection-abort-by-local";
    std::string servicesError;        // non-empty: services() throws it once connected
    std::function<void()> onConnect;  // runs inside connect(), before it returns

    std::string identifier() override { return name_; }
    std::string address() override { return "C0:FF:EE:00:00:01"; }
    std::vector<gp::ble::Service> services() override;
    void connect() override;
    bool isConnected() override { return connected_.load(); }
    void disconnect() override;
    void notify(const std::string& service, const std::string& characteristic,
                gp::ble::NotifyCallback callback) override;
    void unsubscribe(const std::string& service, const std::string& characteristic) override;

    // Test controls.
    void sendNotification(gp::ble::ByteArray payload);  // on the callback thread
    void dropLink() { connected_.store(false); }
    std::atomic<int> connectCalls{0};
    std::atomic<int> disconnectCalls{0};
    std::atomic<int> notifyCalls{0};
    std::string subscribedService() const;
    std::string subscribedCharacteristic() const;

private:
    CallbackThread& cbs_;
    const std::string name_;
    std::atomic<bool> connected_{false};
    mutable std::mutex m_;
    gp::ble::NotifyCallback callback_;  // under the dispatch lock
    std::string subService_, subChar_;
};

class FakeAdapter : public gp::ble::Adapter {
public:
    explicit FakeAdapter(CallbackThread& cbs) : cbs_(cbs) {}

    // Peripherals that advertise once a scan starts, in this order.
    std::vector<std::shared_ptr<FakePeripheral>> advertising;
    std::function<void()> onScanStop;  // runs inside scanStop()
    // Misbehaves like a stack without the removal guarantee: keeps the
    // found-callback and calls it again after the scan has stopped.
    bool callsFoundAfterStop = false;
    void callFoundLate();  // on the callback thread, with the kept copy

    std::string identifier() override { return "hci0"; }
    std::string address() override { return "00:01:02:03:04:05"; }
    void setCallbackOnScanFound(gp::ble::FoundCallback callback) override;
    void scanStart() override;
    void scanStop() override;
    std::vector<gp::ble::PeripheralPtr> scanGetResults() override;

    std::atomic<int> scanStarts{0};
    std::atomic<int> scanStops{0};
    bool foundCallbackSet();

private:
    CallbackThread& cbs_;
    bool scanning_ = false;  // under the dispatch lock
    gp::ble::FoundCallback found_;
    gp::ble::FoundCallback kept_;
    std::vector<gp::ble::PeripheralPtr> results_;
};

class FakeStack : public gp::ble::Stack {
public:
    std::vector<gp::ble::AdapterPtr> adapters() override;

    std::vector<gp::ble::AdapterPtr> list;
    std::string error;  // non-empty: adapters() throws it
    std::atomic<int> calls{0};
};

}  // namespace fakeble

#pragma once
// Bluetooth LE central role: adapters, scanning, connections, GATT
// notifications. The Linux backend speaks to BlueZ over the system D-Bus
// (DBUS_SYSTEM_BUS_ADDRESS is honoured); tests replace the whole stack.
//
// Guarantees every backend keeps:
// - All callbacks (scan found, notifications) run on one thread owned by the
//   stack, never on the caller's thread.
// - Once disconnect(), unsubscribe() or setCallbackOnScanFound() (with an
//   empty function) has returned, the callbacks it removed are not running
//   and will not run again. scanStop() ends found-callbacks the same way.
// - Every blocking call has a bounded time-out.
// - Failures are thrown as gp::ble::Error whose text carries the stack's own
//   error (for BlueZ the D-Bus error name and message). Blocking calls made
//   from inside a callback throw gp::ble::Error instead of deadlocking.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace gp::ble {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ByteArray = std::vector<uint8_t>;

class Characteristic {
public:
    explicit Characteristic(std::string uuid) : uuid_(std::move(uuid)) {}
    // UUID text as the stack reports it (BlueZ: 128-bit, lower case).
    const std::string& uuid() const { return uuid_; }

private:
    std::string uuid_;
};

class Service {
public:
    Service(std::string uuid, std::vector<Characteristic> characteristics)
        : uuid_(std::move(uuid)), characteristics_(std::move(characteristics)) {}
    const std::string& uuid() const { return uuid_; }
    // Empty for a service that was only advertised.
    const std::vector<Characteristic>& characteristics() const { return characteristics_; }

private:
    std::string uuid_;
    std::vector<Characteristic> characteristics_;
};

using NotifyCallback = std::function<void(const ByteArray& payload)>;

class Peripheral {
public:
    virtual ~Peripheral() = default;
    // The advertised name, else the stack's alias for the device.
    virtual std::string identifier() = 0;
    virtual std::string address() = 0;
    // Before a connection: the advertised service UUIDs (no characteristics).
    // While connected: the resolved GATT services with their characteristics.
    virtual std::vector<Service> services() = 0;
    // Returns once the link is up and the GATT services are resolved, or once
    // the link went down again (isConnected() then says false). Throws on
    // failure and on time-out; a time-out leaves no connection behind.
    virtual void connect() = 0;
    virtual bool isConnected() = 0;
    // Removes every notification callback of this peripheral first, then
    // closes the link.
    virtual void disconnect() = 0;
    // Subscribes to notifications of a characteristic; UUIDs compare without
    // regard to case. Throws when the characteristic is missing or the stack
    // refuses; no callback stays installed then.
    virtual void notify(const std::string& service, const std::string& characteristic,
                        NotifyCallback callback) = 0;
    // Removes the callback first, then stops the notifications.
    virtual void unsubscribe(const std::string& service, const std::string& characteristic) = 0;
};
using PeripheralPtr = std::shared_ptr<Peripheral>;

using FoundCallback = std::function<void(PeripheralPtr)>;

class Adapter {
public:
    virtual ~Adapter() = default;
    virtual std::string identifier() = 0;
    virtual std::string address() = 0;
    // Called once per peripheral the first time a running scan sees it. An
    // empty function removes the callback.
    virtual void setCallbackOnScanFound(FoundCallback callback) = 0;
    virtual void scanStart() = 0;
    virtual void scanStop() = 0;
    // Peripherals seen by the last scan, in first-seen order. Devices the
    // stack still remembers from earlier scans but that did not advertise
    // during this one are left out.
    virtual std::vector<PeripheralPtr> scanGetResults() = 0;
};
using AdapterPtr = std::shared_ptr<Adapter>;

class Stack {
public:
    virtual ~Stack() = default;
    // Present adapters, the default one first; empty without Bluetooth.
    virtual std::vector<AdapterPtr> adapters() = 0;
};

// The process-wide stack: the one a ScopedStack installed, else the system's.
Stack& stack();

// The system's backend, fresh (own bus connection and event thread). It
// connects to the bus on first use.
std::unique_ptr<Stack> createSystemStack();

// Replaces what stack() returns for its scope (tests). Not nestable across
// threads; install before starting any worker that uses the stack.
class ScopedStack {
public:
    explicit ScopedStack(Stack& replacement);
    ~ScopedStack();
    ScopedStack(const ScopedStack&) = delete;
    ScopedStack& operator=(const ScopedStack&) = delete;

private:
    Stack* previous_;
};

}  // namespace gp::ble

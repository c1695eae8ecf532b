// BlueZ backend of the BLE layer, over the system D-Bus with sdbus-c++.
//
// Implements: adapters (org.bluez Adapter1), LE discovery with found events
// and per-scan results, Device1 Connect/Disconnect with the wait for
// ServicesResolved, GATT services and characteristics, notifications through
// StartNotify and PropertiesChanged on Value.
// Does not implement: pairing, reads and writes of characteristics,
// AcquireNotify.
//
// One bus connection and one event-loop thread per Bus. Only that thread
// touches the connection: other threads post work to it and wait for the
// reply with a bounded time-out. Signals keep a model of the org.bluez
// objects (guarded by modelMutex_); callbacks are dispatched under
// dispatchMutex_, which is what makes removal of a callback final.
#include "platform/ble.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

#include "common/ascii.h"

namespace gp::ble {
namespace {

using Props = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Props>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;
using Millis = std::chrono::milliseconds;

constexpr const char* kService = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kGattServiceIface = "org.bluez.GattService1";
constexpr const char* kGattCharIface = "org.bluez.GattCharacteristic1";
constexpr const char* kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";

// D-Bus time-outs. call() waits kReplyMargin longer than the one it is given, so a default call
// blocks its caller for about 5000 + 2000 = 7000 ms at worst, and Connect for about 12000 ms.
constexpr Millis kCallTimeout{5000};
constexpr Millis kConnectTimeout{10000};
constexpr Millis kResolveTimeout{5000};
// Extra wait beyond a call's D-Bus time-out, for the loop to deliver it.
constexpr Millis kReplyMargin{2000};

// ---- Model of the org.bluez objects ----

struct AdapterInfo {
    std::string address;
};

struct DeviceInfo {
    // Object path of the owning adapter; markSeen() uses it as the key into Bus::scans_.
    std::string adapter;
    std::string address;
    std::string name;  // empty while the device advertised none
    std::string alias;
    std::vector<std::string> uuids;
    bool connected = false;
    bool servicesResolved = false;
};

struct ServiceInfo {
    // Object path of the device, compared with a peripheral's own path to pick out its services.
    std::string device;
    std::string uuid;
};

struct CharInfo {
    std::string service;
    std::string uuid;
};

// Every map is keyed by D-Bus object path. Children name their parent by path string and hold no
// pointer, so objects may arrive or vanish in any order; a child whose parent is unknown simply
// matches nothing.
struct Model {
    std::map<std::string, AdapterInfo> adapters;
    std::map<std::string, DeviceInfo> devices;
    std::map<std::string, ServiceInfo> services;
    std::map<std::string, CharInfo> characteristics;
};

// The D-Bus error name comes first: connect() recognises AlreadyConnected by testing how this text
// begins.
std::string describe(const sdbus::Error& e) {
    return e.getMessage().empty() ? e.getName() : e.getName() + ": " + e.getMessage();
}

// "/org/bluez/hci0/dev_X" gives "/org/bluez/hci0"; a path with one leading slash, or with none at
// all, gives "/".
std::string parentPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lastSegment(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameUuid(const std::string& a, const std::string& b) {
    return gp::ascii::equalsNoCase(a, b);
}

// Typed reads of property variants; a value of another type is skipped, so a
// misbehaving peer cannot make the model throw.
template <typename T>
bool readProp(const Props& props, const char* name, T& out) {
    // `out` keeps its old value when the property is absent or of another type. applyDevice()
    // relies on this to merge a signal that carries only the changed properties.
    auto it = props.find(name);
    if (it == props.end() || !it->second.template containsValueOfType<T>()) return false;
    out = it->second.template get<T>();
    return true;
}

// D-Bus gives object paths a type of their own, so a std::string read would skip them; the value
// is read as ObjectPath and then stored as plain text.
bool readPath(const Props& props, const char* name, std::string& out) {
    sdbus::ObjectPath p;
    if (!readProp(props, name, p)) return false;
    out = p;
    return true;
}

// Merges a full or partial property set into `d`. Invalidated properties come by name without a
// new value, so a stale name or UUID list is cleared; identifier() then falls back to the alias.
void applyDevice(DeviceInfo& d, const Props& props, const std::vector<std::string>& invalidated) {
    readPath(props, "Adapter", d.adapter);
    readProp(props, "Address", d.address);
    readProp(props, "Name", d.name);
    readProp(props, "Alias", d.alias);
    readProp(props, "UUIDs", d.uuids);
    readProp(props, "Connected", d.connected);
    readProp(props, "ServicesResolved", d.servicesResolved);
    for (const std::string& n : invalidated) {
        if (n == "Name") d.name.clear();
        if (n == "UUIDs") d.uuids.clear();
    }
}

// Properties that only change when the device advertises.
bool isAdvertisement(const Props& changed) {
    // A remembered device can also report changes such as Connected while it is silent. Only these
    // names let onPropertiesChanged() count it as seen by the running scan.
    for (const char* n : {"RSSI", "TxPower", "ManufacturerData", "ServiceData"})
        if (changed.count(n)) return true;
    return false;
}

// Applies one object's interfaces; true when it carries Device1.
bool applyInterfaces(Model& m, const std::string& path, const Interfaces& ifaces) {
    bool device = false;
    for (const auto& [iface, props] : ifaces) {
        if (iface == kAdapterIface) {
            readProp(props, "Address", m.adapters[path].address);
        } else if (iface == kDeviceIface) {
            // operator[] creates the entry or reuses it, so a repeated announcement of a known
            // device updates it in place.
            DeviceInfo& d = m.devices[path];
            // Derives the adapter from the path first, so the device has one even when the
            // property is missing: ".../hci0/dev_X" belongs to ".../hci0". An Adapter property, if
            // present, overrides it in the next step.
            if (d.adapter.empty()) d.adapter = parentPath(path);
            applyDevice(d, props, {});
            device = true;
        } else if (iface == kGattServiceIface) {
            ServiceInfo& s = m.services[path];
            readPath(props, "Device", s.device);
            readProp(props, "UUID", s.uuid);
        } else if (iface == kGattCharIface) {
            CharInfo& c = m.characteristics[path];
            readPath(props, "Service", c.service);
            readProp(props, "UUID", c.uuid);
        }
    }
    return device;
}

// Works per interface because an object can lose one and keep others. Erasing a path that is not
// in the map does nothing.
void removeInterfaces(Model& m, const std::string& path, const std::vector<std::string>& ifaces) {
    for (const std::string& iface : ifaces) {
        if (iface == kAdapterIface) m.adapters.erase(path);
        if (iface == kDeviceIface) m.devices.erase(path);
        if (iface == kGattServiceIface) m.services.erase(path);
        if (iface == kGattCharIface) m.characteristics.erase(path);
    }
}

// ---- Bus: connection, event loop, calls, model, callback dispatch ----

class Bus : public std::enable_shared_from_this<Bus> {
public:
    static std::shared_ptr<Bus> open();
    ~Bus();
    // Ends the event loop; later calls fail. The stack calls this before it
    // lets go, so the loop thread never holds the last reference.
    void shutdown();

    bool alive() const { return alive_.load(); }
    // Until loop() has stored its id, loopId_ holds the default id, which equals that of no
    // running thread, so the answer is false.
    bool onLoopThread() const { return std::this_thread::get_id() == loopId_.load(); }

    using Fill = std::function<void(sdbus::MethodCall&)>;
    using Read = std::function<void(sdbus::MethodReply&)>;
    // Calls `method` on an org.bluez object. `fill` and `read` run on the
    // loop thread and must own what they capture.
    void call(const std::string& path, const char* iface, const char* method, Fill fill = {},
              Read read = {}, Millis timeout = kCallTimeout);
    // Reloads the whole model from the object manager.
    void refresh();

    // Runs `f` under modelMutex_, which is not recursive: `f` must not call withModel() again,
    // directly or through a handle method such as address(). The result is returned by value, so
    // no reference into the model outlives the lock.
    template <typename F>
    auto withModel(F f) {
        std::lock_guard<std::mutex> lock(modelMutex_);
        return f(static_cast<const Model&>(model_));
    }
    // Waits until `pred(model)` holds; false on time-out or a dead bus.
    bool waitModel(const std::function<bool(const Model&)>& pred, Millis timeout);

    void setFoundCallback(const std::string& adapter, FoundCallback cb);
    void beginScan(const std::string& adapter);
    void endScan(const std::string& adapter);
    std::vector<std::string> scanResults(const std::string& adapter);
    void addSubscription(const std::string& charPath, NotifyCallback cb);
    void removeSubscription(const std::string& charPath);
    void removeSubscriptionsOf(const std::string& devicePath);

private:
    // Outcome of one call, guarded by callMutex_. Caller and reply handler share ownership,
    // because a reply may still arrive after the caller has timed out and left.
    struct CallState {
        bool done = false;
        std::string error;
    };
    // One adapter's scan, guarded by dispatchMutex_. `seen` holds device paths in first-seen order
    // and outlives the end of the scan, so results can be read after scanStop().
    struct ScanState {
        bool active = false;
        std::vector<std::string> seen;
        FoundCallback found;
    };

    Bus() = default;
    void loop();
    void post(std::function<void()> task);
    void runPosted();
    void finish(const std::shared_ptr<CallState>& st, std::string error);
    sdbus::IProxy& proxyFor(const std::string& path);

    void onObjectManagerSignal(sdbus::Message& msg);
    void onPropertiesChanged(sdbus::Message& msg);
    void onNameOwnerChanged(sdbus::Message& msg);
    void markSeen(const std::string& devicePath);
    void dispatchValue(const std::string& charPath, const ByteArray& value);

    // Loop-thread only, after open().
    std::unique_ptr<sdbus::IConnection> conn_;
    // Each slot keeps one signal match installed for as long as it lives.
    std::vector<sdbus::Slot> matches_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
    std::string owner_;  // unique name of org.bluez; signals from others are ignored

    std::thread thread_;
    std::atomic<std::thread::id> loopId_{};
    std::atomic<bool> alive_{false};
    std::atomic<bool> quit_{false};
    // eventfd that brings the loop out of poll() when work is posted or shutdown is asked for.
    int wakeFd_ = -1;

    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;

    std::mutex callMutex_;
    std::condition_variable callDone_;

    std::mutex modelMutex_;
    std::condition_variable modelChanged_;
    Model model_;

    // Held while a callback runs; recursive so a callback may remove itself.
    std::recursive_mutex dispatchMutex_;
    std::map<std::string, ScanState> scans_;
    // Keyed by characteristic path, so a characteristic has one callback at a time and a later
    // notify() replaces the earlier one.
    std::map<std::string, NotifyCallback> subscriptions_;

};

// ---- Peripheral and adapter handles ----

class BluezPeripheral : public Peripheral {
public:
    // `snapshot` is the device as the model had it when the handle was made. It answers for name,
    // address and advertised UUIDs once the device has left the model.
    BluezPeripheral(std::shared_ptr<Bus> bus, std::string path, DeviceInfo snapshot)
        : bus_(std::move(bus)), path_(std::move(path)), snapshot_(std::move(snapshot)) {}

    std::string identifier() override {
        DeviceInfo d = current();
        return d.name.empty() ? d.alias : d.name;
    }
    std::string address() override { return current().address; }
    std::vector<Service> services() override;
    void connect() override;
    bool isConnected() override {
        return bus_->withModel([&](const Model& m) {
            auto it = m.devices.find(path_);
            return it != m.devices.end() && it->second.connected;
        });
    }
    void disconnect() override {
        // Callbacks go before the call, so they are gone even if Disconnect throws.
        bus_->removeSubscriptionsOf(path_);
        bus_->call(path_, kDeviceIface, "Disconnect");
    }
    void notify(const std::string& service, const std::string& characteristic,
                NotifyCallback callback) override;
    void unsubscribe(const std::string& service, const std::string& characteristic) override;

private:
    // The live properties, else what was known when the handle was made.
    DeviceInfo current() {
        return bus_->withModel([&](const Model& m) {
            auto it = m.devices.find(path_);
            return it != m.devices.end() ? it->second : snapshot_;
        });
    }
    std::string findCharacteristic(const std::string& service, const std::string& characteristic);
    // For paths that are about to report another error: a failure here must not replace it.
    void dropLinkQuietly() {
        try {
            bus_->call(path_, kDeviceIface, "Disconnect");
        } catch (const Error&) {
        }
    }

    // Keeps the Bus object alive after the stack is gone. The stack has shut it down by then, so
    // call() throws instead of touching freed memory.
    std::shared_ptr<Bus> bus_;
    const std::string path_;
    const DeviceInfo snapshot_;
};

std::vector<Service> BluezPeripheral::services() {
    return bus_->withModel([&](const Model& m) {
        std::vector<Service> out;
        auto dev = m.devices.find(path_);
        const DeviceInfo& d = dev != m.devices.end() ? dev->second : snapshot_;
        // `connected` alone is not enough: the link comes up before BlueZ has finished resolving
        // GATT, and until then only the bare UUID list is returned.
        if (!(d.connected && d.servicesResolved)) {
            for (const std::string& u : d.uuids) out.emplace_back(u, std::vector<Characteristic>{});
            return out;
        }
        // Object paths carry the attribute handle in fixed-width hex, so map
        // order is handle order.
        for (const auto& [spath, s] : m.services) {
            if (s.device != path_) continue;
            std::vector<Characteristic> chars;
            for (const auto& [cpath, c] : m.characteristics)
                if (c.service == spath) chars.emplace_back(c.uuid);
            out.emplace_back(s.uuid, std::move(chars));
        }
        return out;
    });
}

void BluezPeripheral::connect() {
    // Runs in three steps: ask BlueZ to connect, wait for the model to show the services resolved
    // or the link lost, then reload the model so the GATT objects are complete.
    try {
        bus_->call(path_, kDeviceIface, "Connect", {}, {}, kConnectTimeout);
    } catch (const Error& e) {
        const std::string what = e.what();
        // rfind with position 0 tests only the start of the text, where describe() puts the error
        // name. An existing link is no failure, so control goes on to the wait below.
        if (what.rfind("org.bluez.Error.AlreadyConnected", 0) != 0) {
            // BlueZ may still finish an attempt we gave up on; a link nobody
            // uses would keep the meter from advertising.
            dropLinkQuietly();
            throw;
        }
    }
    // The Connect reply can be handled before the signal that sets `connected`. A plain "not
    // connected" would then look like a lost link, so a drop counts only after the link has been
    // seen up.
    bool sawLink = false;
    const bool settled = bus_->waitModel(
        [&](const Model& m) {
            auto it = m.devices.find(path_);
            // A device removed from the model, also by a BlueZ restart, ends the wait at once;
            // isConnected() then says false.
            if (it == m.devices.end()) return true;
            if (it->second.connected) sawLink = true;
            return (it->second.connected && it->second.servicesResolved) ||
                   (sawLink && !it->second.connected);
        },
        kResolveTimeout);
    if (!settled && isConnected()) {
        dropLinkQuietly();
        throw Error("GATT services of " + address() + " not resolved in time");
    }
    if (isConnected()) {
        // Services added without signals (or before we listened) come in here.
        bus_->refresh();
    }
}

std::string BluezPeripheral::findCharacteristic(const std::string& service,
                                                const std::string& characteristic) {
    // Returns the object path of the first match. Comparing `device` with path_ keeps equal UUIDs
    // on other devices out.
    std::string found = bus_->withModel([&](const Model& m) {
        for (const auto& [spath, s] : m.services) {
            if (s.device != path_ || !sameUuid(s.uuid, service)) continue;
            for (const auto& [cpath, c] : m.characteristics)
                if (c.service == spath && sameUuid(c.uuid, characteristic)) return cpath;
        }
        return std::string();
    });
    // Thrown after withModel() has returned, because address() locks the model again and would
    // deadlock inside the lambda.
    if (found.empty())
        throw Error("characteristic " + characteristic + " of service " + service + " not found on " +
                    address());
    return found;
}

void BluezPeripheral::notify(const std::string& service, const std::string& characteristic,
                             NotifyCallback callback) {
    const std::string charPath = findCharacteristic(service, characteristic);
    // Installed before StartNotify, so a value that arrives ahead of the reply still finds its
    // callback; a refused start takes it out again.
    bus_->addSubscription(charPath, std::move(callback));
    try {
        bus_->call(charPath, kGattCharIface, "StartNotify");
    } catch (...) {
        bus_->removeSubscription(charPath);
        throw;
    }
}

void BluezPeripheral::unsubscribe(const std::string& service, const std::string& characteristic) {
    const std::string charPath = findCharacteristic(service, characteristic);
    // Removed before StopNotify, so values still on their way are dropped and the callback is gone
    // even when the call throws.
    bus_->removeSubscription(charPath);
    bus_->call(charPath, kGattCharIface, "StopNotify");
}

class BluezAdapter : public Adapter {
public:
    BluezAdapter(std::shared_ptr<Bus> bus, std::string path, AdapterInfo info)
        : bus_(std::move(bus)), path_(std::move(path)), info_(std::move(info)) {}

    std::string identifier() override { return lastSegment(path_); }
    std::string address() override { return info_.address; }
    void setCallbackOnScanFound(FoundCallback callback) override {
        bus_->setFoundCallback(path_, std::move(callback));
    }
    void scanStart() override;
    void scanStop() override;
    std::vector<PeripheralPtr> scanGetResults() override;

private:
    std::shared_ptr<Bus> bus_;
    const std::string path_;
    const AdapterInfo info_;
    // True between a successful StartDiscovery and the next scanStop().
    std::atomic<bool> discovering_{false};
};

void BluezAdapter::scanStart() {
    // Opens the scan before discovery starts, so that a device reported ahead of the
    // StartDiscovery reply is recorded. If either call fails, the scan is closed again.
    bus_->beginScan(path_);
    try {
        bus_->call(path_, kAdapterIface, "SetDiscoveryFilter", [](sdbus::MethodCall& msg) {
            msg << Props{{"Transport", sdbus::Variant(std::string("le"))}};
        });
        bus_->call(path_, kAdapterIface, "StartDiscovery");
        discovering_.store(true);
    } catch (...) {
        bus_->endScan(path_);
        throw;
    }
}

void BluezAdapter::scanStop() {
    // Found-callbacks end here, before the blocking call and whatever it may throw.
    bus_->endScan(path_);
    // exchange() lets one scanStop() per successful start send StopDiscovery; a stop without a
    // start sends nothing.
    if (discovering_.exchange(false)) bus_->call(path_, kAdapterIface, "StopDiscovery");
}

std::vector<PeripheralPtr> BluezAdapter::scanGetResults() {
    // Takes and releases dispatchMutex_ before the model is locked. A callback holds
    // dispatchMutex_ while it may ask for the model, so nesting the two the other way round could
    // deadlock.
    const std::vector<std::string> paths = bus_->scanResults(path_);
    return bus_->withModel([&](const Model& m) {
        std::vector<PeripheralPtr> out;
        for (const std::string& p : paths) {
            auto it = m.devices.find(p);
            // Devices that BlueZ has removed since they were seen are left out.
            if (it != m.devices.end()) out.push_back(std::make_shared<BluezPeripheral>(bus_, p, it->second));
        }
        return out;
    });
}

// ---- Bus implementation ----

std::shared_ptr<Bus> Bus::open() {
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<Bus> bus(new Bus());
    try {
        bus->conn_ = sdbus::createSystemBusConnection();
        // The handlers hold a raw pointer: a shared_ptr stored in the bus's own slots would keep
        // the bus alive for good. ~Bus() joins the loop and drops the slots before the members go.
        Bus* self = bus.get();
        bus->matches_.push_back(bus->conn_->addMatch(
            "type='signal',path='/',interface='org.freedesktop.DBus.ObjectManager'",
            [self](sdbus::Message& m) { self->onObjectManagerSignal(m); }));
        bus->matches_.push_back(bus->conn_->addMatch(
            "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
            "path_namespace='/org/bluez'",
            [self](sdbus::Message& m) { self->onPropertiesChanged(m); }));
        bus->matches_.push_back(bus->conn_->addMatch(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='org.bluez'",
            [self](sdbus::Message& m) { self->onNameOwnerChanged(m); }));
    } catch (const sdbus::Error& e) {
        throw Error("cannot use the system bus: " + describe(e));
    }
    bus->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (bus->wakeFd_ < 0) throw Error("eventfd failed");
    // Set before the thread starts. Done later, it could overwrite the false that a loop ending
    // early has stored, and the bus would pass for alive.
    bus->alive_.store(true);
    bus->thread_ = std::thread([raw = bus.get()] { raw->loop(); });
    return bus;
}

// The order matters: the loop thread is joined first, then proxies and match slots go while the
// connection they belong to still exists, and the descriptor is closed when nobody polls it.
Bus::~Bus() {
    shutdown();
    proxies_.clear();
    matches_.clear();
    conn_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Bus::shutdown() {
    // A thread cannot join itself.
    if (onLoopThread()) return;
    // The flag is set before the wake-up, so the loop finds it when poll() returns. A later call,
    // such as the one from ~Bus(), finds the thread already joined and does no more.
    quit_.store(true);
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
}

void Bus::loop() {
    loopId_.store(std::this_thread::get_id());
    try {
        while (!quit_.load()) {
            // Each round runs the posted work, drains the bus, then sleeps. Draining comes before
            // poll() because messages already read into the library's buffer no longer make the
            // descriptor readable.
            runPosted();
            while (conn_->processPendingRequest()) {
            }
            const sdbus::IConnection::PollData pd = conn_->getEventLoopPollData();
            // A post made after runPosted() leaves the eventfd readable, so poll() returns at once
            // and the work is not left waiting for bus traffic.
            pollfd fds[2] = {{pd.fd, pd.events, 0}, {wakeFd_, POLLIN, 0}};
            // An interrupted poll() just starts another round; any other failure ends the loop.
            if (::poll(fds, 2, pd.getPollTimeout()) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                // One read resets the counter however many posts raised it: three posts leave 3, a
                // single read clears it, and the next runPosted() takes all three tasks.
                uint64_t n;
                (void)!::read(wakeFd_, &n, sizeof n);
            }
            // A hang-up ends the loop once no message is left to process, so replies that came in
            // before it are still delivered.
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !conn_->processPendingRequest())
                break;  // the bus went away
        }
    } catch (const sdbus::Error&) {
        // A broken connection ends the loop; the stack opens a new one.
    }
    {
        // alive_ changes under callMutex_, so a caller in call() cannot test it, miss the
        // notification and then sleep through its full time-out.
        std::lock_guard<std::mutex> lock(callMutex_);
        alive_.store(false);
    }
    callDone_.notify_all();
    modelChanged_.notify_all();
}

void Bus::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.push_back(std::move(task));
    }
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void Bus::runPosted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // Swapping lets the tasks run without postMutex_, so other threads can post meanwhile;
        // what they add waits for the next round.
        tasks.swap(posted_);
    }
    for (auto& t : tasks) t();
}

void Bus::finish(const std::shared_ptr<CallState>& st, std::string error) {
    {
        std::lock_guard<std::mutex> lock(callMutex_);
        st->done = true;
        st->error = std::move(error);
    }
    callDone_.notify_all();
}

// Loop thread only. Creates a proxy on first use of a path and keeps it. If creation throws, the
// empty entry stays and the next call tries again.
sdbus::IProxy& Bus::proxyFor(const std::string& path) {
    auto& p = proxies_[path];
    if (!p) p = sdbus::createProxy(*conn_, kService, path);
    return *p;
}

// Turns an asynchronous D-Bus call into a blocking one: a task posted to the loop sends the
// message, its reply handler records the outcome through finish(), and the caller sleeps on
// callDone_ until then.
void Bus::call(const std::string& path, const char* iface, const char* method, Fill fill, Read read,
               Millis timeout) {
    // The loop thread would be waiting for a reply that only it can deliver.
    if (onLoopThread())
        throw Error(std::string("BlueZ ") + method + " cannot be called from a BLE callback");
    if (!alive()) throw Error("BlueZ connection lost");
    auto st = std::make_shared<CallState>();
    // The strings are copied into the task because it may run after the caller has timed out and
    // its arguments are gone.
    post([this, st, path, iface = std::string(iface), method = std::string(method),
          fill = std::move(fill), read = std::move(read), timeout] {
        try {
            sdbus::IProxy& proxy = proxyFor(path);
            sdbus::MethodCall msg = proxy.createMethodCall(iface, method);
            if (fill) fill(msg);
            proxy.callMethod(
                msg,
                [this, st, read](sdbus::MethodReply& reply, const sdbus::Error* err) {
                    if (err) return finish(st, describe(*err));
                    try {
                        // The reply's sender is BlueZ's unique bus name, which the signal handlers
                        // compare with. An error reply does not set it.
                        if (!reply.getSender().empty()) owner_ = reply.getSender();
                        if (read) read(reply);
                        finish(st, {});
                    } catch (const sdbus::Error& e) {
                        // A reply that `read` cannot decode becomes the error of this call and
                        // does not end the loop.
                        finish(st, describe(e));
                    }
                },
                std::chrono::duration_cast<std::chrono::microseconds>(timeout));
        } catch (const sdbus::Error& e) {
            finish(st, describe(e));
        }
    });
    std::unique_lock<std::mutex> lock(callMutex_);
    const bool settled =
        callDone_.wait_for(lock, timeout + kReplyMargin, [&] { return st->done || !alive_.load(); });
    // `done` decides, not `settled`: a reply recorded just before the bus died still counts.
    // Without one, a settled wait means the loop has ended, and an unsettled one means time ran
    // out.
    if (!st->done)
        throw Error(std::string("BlueZ ") + method + (settled ? ": connection lost" : ": no reply in time"));
    if (!st->error.empty()) throw Error(st->error);
}

void Bus::refresh() {
    // Runs on the loop thread, as the signal handlers do, so the reload and the signals are
    // applied one after the other.
    call("/", kObjectManagerIface, "GetManagedObjects", {}, [this](sdbus::MethodReply& reply) {
        ManagedObjects objects;
        reply >> objects;
        // Built aside and moved in under the lock, so readers see the old model or the new one but
        // no half-filled state. Objects missing from the reply disappear with the old model.
        Model fresh;
        for (const auto& [path, ifaces] : objects) applyInterfaces(fresh, path, ifaces);
        {
            std::lock_guard<std::mutex> lock(modelMutex_);
            model_ = std::move(fresh);
        }
        modelChanged_.notify_all();
    });
}

bool Bus::waitModel(const std::function<bool(const Model&)>& pred, Millis timeout) {
    // `pred` runs with modelMutex_ held and must not use withModel(). It is tested before the
    // first sleep, so a condition that already holds returns at once. A dead bus gives false even
    // if `pred` holds.
    std::unique_lock<std::mutex> lock(modelMutex_);
    return modelChanged_.wait_for(lock, timeout, [&] { return !alive_.load() || pred(model_); }) &&
           alive_.load();
}

void Bus::onObjectManagerSignal(sdbus::Message& msg) {
    // owner_ is empty until the first successful reply, so earlier signals are dropped.
    // BluezStack::adapters() calls refresh() before it hands out handles, which fills both owner_
    // and the model.
    if (msg.getSender() != owner_) return;
    try {
        sdbus::ObjectPath path;
        msg >> path;
        bool device = false;
        if (msg.getMemberName() == "InterfacesAdded") {
            Interfaces ifaces;
            msg >> ifaces;
            std::lock_guard<std::mutex> lock(modelMutex_);
            device = applyInterfaces(model_, path, ifaces);
        } else if (msg.getMemberName() == "InterfacesRemoved") {
            std::vector<std::string> ifaces;
            msg >> ifaces;
            std::lock_guard<std::mutex> lock(modelMutex_);
            removeInterfaces(model_, path, ifaces);
        }
        modelChanged_.notify_all();
        // Called after the locks above are released: markSeen() takes modelMutex_ itself and may
        // run a user callback.
        if (device) markSeen(path);
    } catch (const sdbus::Error&) {
        // A malformed signal changes nothing.
    }
}

void Bus::onPropertiesChanged(sdbus::Message& msg) {
    if (msg.getSender() != owner_) return;
    try {
        const std::string path = msg.getPath();
        std::string iface;
        Props changed;
        std::vector<std::string> invalidated;
        msg >> iface >> changed >> invalidated;
        if (iface == kDeviceIface) {
            {
                // Devices come and go by InterfacesAdded/Removed; a late
                // change of a removed one is dropped.
                std::lock_guard<std::mutex> lock(modelMutex_);
                auto it = model_.devices.find(path);
                if (it == model_.devices.end()) return;
                applyDevice(it->second, changed, invalidated);
            }
            modelChanged_.notify_all();
            if (isAdvertisement(changed)) markSeen(path);
        } else if (iface == kAdapterIface) {
            std::lock_guard<std::mutex> lock(modelMutex_);
            auto it = model_.adapters.find(path);
            if (it != model_.adapters.end()) readProp(changed, "Address", it->second.address);
        } else if (iface == kGattCharIface) {
            ByteArray value;
            // A notification arrives as a change of Value; a Value that is not a byte array is
            // ignored.
            if (readProp(changed, "Value", value)) dispatchValue(path, value);
        }
    } catch (const sdbus::Error&) {
    }
}

void Bus::onNameOwnerChanged(sdbus::Message& msg) {
    try {
        std::string name, oldOwner, newOwner;
        msg >> name >> oldOwner >> newOwner;
        if (name != kService) return;
        // Empty when BlueZ has left the bus; signals are then ignored until a new owner is
        // announced or a reply names one.
        owner_ = newOwner;
        // A restarted (or vanished) BlueZ forgets every link and object.
        {
            std::lock_guard<std::mutex> lock(modelMutex_);
            model_ = Model{};
        }
        // Wakes a connect() in progress, whose device is now missing from the model.
        modelChanged_.notify_all();
    } catch (const sdbus::Error&) {
    }
}

void Bus::markSeen(const std::string& devicePath) {
    // Gives nothing once the last owner is gone and ~Bus() is running; no handle may be made from
    // then on.
    std::shared_ptr<Bus> self = weak_from_this().lock();
    if (!self) return;
    PeripheralPtr peripheral;
    // Builds the handle and reads the adapter path under one lock, then releases it before
    // dispatchMutex_ is taken, because the callback may query the model.
    const std::string adapter = withModel([&](const Model& m) {
        auto it = m.devices.find(devicePath);
        if (it == m.devices.end()) return std::string();
        peripheral = std::make_shared<BluezPeripheral>(self, devicePath, it->second);
        return it->second.adapter;
    });
    if (!peripheral) return;
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    auto it = scans_.find(adapter);
    if (it == scans_.end() || !it->second.active) return;
    std::vector<std::string>& seen = it->second.seen;
    // Later advertisements of the same device end here, so the callback fires once per device and
    // scan.
    if (std::find(seen.begin(), seen.end(), devicePath) != seen.end()) return;
    // Recorded before the callback is looked at, so scanGetResults() works without one.
    seen.push_back(devicePath);
    const FoundCallback cb = it->second.found;  // a copy: the callback may replace itself
    if (!cb) return;
    try {
        cb(peripheral);
    } catch (...) {
        // A throwing callback must not end the event loop.
    }
}

void Bus::dispatchValue(const std::string& charPath, const ByteArray& value) {
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    auto it = subscriptions_.find(charPath);
    if (it == subscriptions_.end()) return;
    // A copy, because the callback may erase its own entry and would otherwise destroy the
    // function it is running in.
    const NotifyCallback cb = it->second;
    try {
        cb(value);
    } catch (...) {
    }
}

void Bus::setFoundCallback(const std::string& adapter, FoundCallback cb) {
    // Waiting for this lock means waiting for a running callback to return, so the old one is
    // finished when this method returns. Called from inside a callback, the recursive lock is
    // granted at once.
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    scans_[adapter].found = std::move(cb);
}

void Bus::beginScan(const std::string& adapter) {
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    ScanState& s = scans_[adapter];
    // A new scan forgets the earlier results but keeps the found-callback, which may be set before
    // or after the start.
    s.seen.clear();
    s.active = true;
}

void Bus::endScan(const std::string& adapter) {
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    // Only the flag changes; `seen` stays for scanResults().
    scans_[adapter].active = false;
}

std::vector<std::string> Bus::scanResults(const std::string& adapter) {
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    auto it = scans_.find(adapter);
    return it == scans_.end() ? std::vector<std::string>{} : it->second.seen;
}

void Bus::addSubscription(const std::string& charPath, NotifyCallback cb) {
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    subscriptions_[charPath] = std::move(cb);
}

void Bus::removeSubscription(const std::string& charPath) {
    // As in setFoundCallback(), the lock waits out a running callback, so the caller may free what
    // the callback uses once this returns, unless it is called from that callback.
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    subscriptions_.erase(charPath);
}

void Bus::removeSubscriptionsOf(const std::string& devicePath) {
    // Characteristic paths lie below their device's path. The closing slash keeps a device whose
    // path merely begins the same apart: ".../dev_1/" does not match
    // ".../dev_12/service0001/char0002".
    const std::string prefix = devicePath + "/";
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();)
        it = it->first.compare(0, prefix.size(), prefix) == 0 ? subscriptions_.erase(it) : std::next(it);
}

// ---- Stack ----

class BluezStack : public Stack {
public:
    ~BluezStack() override {
        // Adapters and peripherals may still share the bus; their later calls throw instead of
        // reaching a stopped loop.
        if (bus_) bus_->shutdown();
    }

    std::vector<AdapterPtr> adapters() override {
        std::shared_ptr<Bus> bus;
        {
            std::lock_guard<std::mutex> lock(m_);
            // A dead bus is replaced, not revived. Handles made on the old one keep failing, so
            // callers need fresh ones from here. If open() throws, bus_ stays empty and the next
            // call tries again.
            if (!bus_ || !bus_->alive()) {
                bus_.reset();
                bus_ = Bus::open();
            }
            bus = bus_;
        }
        // Done on a local reference outside m_, so a slow BlueZ does not hold up other threads at
        // the lock.
        bus->refresh();
        return bus->withModel([&](const Model& m) {
            std::vector<AdapterPtr> out;
            for (const auto& [path, info] : m.adapters)
                out.push_back(std::make_shared<BluezAdapter>(bus, path, info));
            return out;
        });
    }

private:
    std::mutex m_;
    std::shared_ptr<Bus> bus_;
};

}  // namespace

// Opens nothing yet: the connection and its thread start with the first adapters() call.
std::unique_ptr<Stack> createSystemStack() { return std::make_unique<BluezStack>(); }

}  // namespace gp::ble

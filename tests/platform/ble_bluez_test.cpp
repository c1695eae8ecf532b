// The BlueZ backend against python-dbusmock's bluez5 template, on a private
// bus daemon that the fixture starts and points DBUS_SYSTEM_BUS_ADDRESS at.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

#include "acquisition/ble_thread.h"
#include "common/log.h"
#include "platform/ble.h"
#include "platform/process.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

using namespace std::chrono_literals;
using gp::test::waitUntil;

namespace {

using Props = std::map<std::string, sdbus::Variant>;
using MethodSpec = sdbus::Struct<std::string, std::string, std::string, std::string>;

// The address part of this path matches the default address in addDevice, with underscores for
// colons. Change both together, or the GATT objects and updates land on a device that was never
// added.
const std::string kDevice = "/org/bluez/hci0/dev_C0_FF_EE_00_00_01";
const std::string kService = kDevice + "/service0010";
const std::string kNotifyChar = kService + "/char0014";
constexpr const char* kMockIface = "org.freedesktop.DBus.Mock";

// A child of the test, ended and collected when the object goes.
class Child {
public:
    // Throws when no process was started, so a constructed Child holds a positive pid. After a
    // throw the destructor does not run, and terminate is not called on a bad pid.
    Child(const std::vector<std::string>& argv, bool silent) {
        gp::proc::SpawnOptions o;
        o.silenceOutput = silent;
        pid_ = gp::proc::spawn(argv, o).pid;
        if (pid_ <= 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    // Copying is deleted below because two owners would each terminate the same pid.
    ~Child() { gp::proc::terminate(pid_, 2000); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int pid() const { return pid_; }

private:
    int pid_;
};

// Each test gets its own bus daemon, but org.bluez appears on it only once the test calls
// startMock. That split lets a test watch the backend on a live bus with no BlueZ. The test body
// fills stack_, and control_ is a separate connection used to drive and query the mock.
class BluezMockTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string socket = dir_.file("bus");
        // With --nofork the daemon stays the spawned process itself, so the pid held by Child is
        // the one to watch and to end.
        daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address",
                                                 "--address=unix:path=" + socket},
                        true);
        // Must be set before any system bus connection is opened, here or by the backend, since
        // the address is looked up at that point. Otherwise the test would talk to the machine's
        // real bus.
        env_.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket);
        // The socket can exist a moment before the daemon accepts on it.
        ASSERT_TRUE(gp::test::waitOnProgram(daemon_->pid(), [&] {
            try {
                control_ = sdbus::createSystemBusConnection();
                // A failed attempt throws before the assignment, so control_ stays null until a
                // connection has really been made.
                return true;
            } catch (const sdbus::Error&) {
                return false;
            }
        }));
    }
    void TearDown() override {
        // Clients go first, then the mock, then the daemon, so the backend can still reach its bus
        // while it shuts down. Resetting something a test never created, or has already reset,
        // does nothing.
        stack_.reset();
        control_.reset();
        mock_.reset();
        daemon_.reset();
    }

    void startMock() {
        mock_.emplace(std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template", "bluez5",
                                               "-l", dir_.file("mock.log")},
                      false);
        auto bus = sdbus::createProxy(*control_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        // The process runs before it owns the org.bluez name, and calls sent in that gap would
        // fail. Asking the bus daemon who owns the name avoids touching the mock too early.
        ASSERT_TRUE(gp::test::waitOnProgram(mock_->pid(), [&] {
            bool has = false;
            bus->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments("org.bluez")
                .storeResultsTo(has);
            return has;
        }));
        // Creates /org/bluez/hci0, the parent of the device paths used in the tests.
        mockCall("/", "org.bluez.Mock", "AddAdapter", std::string("hci0"), std::string("gaugepost-test"));
    }

    // The C++ argument types decide the D-Bus signature, so callers pass exact types: Props
    // travels as a{sv}, and an empty vector of MethodSpec still travels as a(ssss). The call waits
    // for its reply, so the mock has acted by the time this returns, and an error reply is thrown
    // as sdbus::Error.
    template <typename... Args>
    void mockCall(const std::string& path, const char* iface, const char* method, const Args&... args) {
        auto p = sdbus::createProxy(*control_, "org.bluez", path);
        p->callMethod(method).onInterface(iface).withArguments(args...);
    }

    // A cached device: known to BlueZ before the scan, seen only once it
    // advertises. Connect and Disconnect update the properties (the
    // template's own do not).
    void addDevice(const std::string& name, const std::string& address = "C0:FF:EE:00:00:01") {
        mockCall("/", "org.bluez.Mock", "AddDevice", std::string("hci0"), address, name);
        // For example C0:FF:EE:00:00:01 gives /org/bluez/hci0/dev_C0_FF_EE_00_00_01, which is
        // kDevice.
        const std::string path = "/org/bluez/hci0/dev_" + underscored(address);
        mockCall(path, kMockIface, "AddMethod", std::string("org.bluez.Device1"), std::string("Connect"),
                 std::string(), std::string(),
                 std::string("self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(True), "
                             "'ServicesResolved': dbus.Boolean(True)})"));
        mockCall(path, kMockIface, "AddMethod", std::string("org.bluez.Device1"), std::string("Disconnect"),
                 std::string(), std::string(),
                 std::string("self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(False), "
                             "'ServicesResolved': dbus.Boolean(False)})"));
    }

    // Builds one service with two notify characteristics, fff1 and fff4, under kDevice, so it fits
    // a device added with the default address. Having fff1 there as well means the backend must
    // pick the characteristic by UUID. Values come from the tests through update, not from
    // StartNotify.
    void addMeterGatt() {
        const std::vector<MethodSpec> none;
        mockCall("/", kMockIface, "AddObject", kService, std::string("org.bluez.GattService1"),
                 Props{{"UUID", sdbus::Variant(std::string("0000fff0-0000-1000-8000-00805f9b34fb"))},
                       {"Primary", sdbus::Variant(true)},
                       {"Device", sdbus::Variant(sdbus::ObjectPath(kDevice))}},
                 none);
        const std::vector<MethodSpec> notifyMethods = {{"StartNotify", "", "", ""}, {"StopNotify", "", "", ""}};
        for (const auto& [path, uuid] : {std::pair<std::string, std::string>{kService + "/char0011",
                                                                             "0000fff1-0000-1000-8000-00805f9b34fb"},
                                         {kNotifyChar, "0000fff4-0000-1000-8000-00805f9b34fb"}}) {
            mockCall("/", kMockIface, "AddObject", path, std::string("org.bluez.GattCharacteristic1"),
                     Props{{"UUID", sdbus::Variant(uuid)},
                           {"Service", sdbus::Variant(sdbus::ObjectPath(kService))},
                           {"Value", sdbus::Variant(std::vector<uint8_t>{})},
                           {"Notifying", sdbus::Variant(false)},
                           {"Flags", sdbus::Variant(std::vector<std::string>{"notify"})}},
                     notifyMethods);
        }
    }

    // Changes the stored properties and emits PropertiesChanged, which is how the backend hears of
    // it.
    void update(const std::string& path, const char* iface, Props props) {
        mockCall(path, kMockIface, "UpdateProperties", std::string(iface), props);
    }
    void advertise(const std::string& path) {
        // RSSI is a signed 16-bit value in BlueZ, hence the explicit int16_t; a plain int would
        // travel as a different D-Bus type.
        update(path, "org.bluez.Device1", Props{{"RSSI", sdbus::Variant(int16_t(-60))}});
    }
    // Asks the mock adapter rather than the backend, so it shows whether the start or stop of
    // discovery really reached BlueZ.
    bool discovering() {
        auto p = sdbus::createProxy(*control_, "org.bluez", "/org/bluez/hci0");
        sdbus::Variant v = p->getProperty("Discovering").onInterface("org.bluez.Adapter1");
        return v.get<bool>();
    }
    static std::string underscored(std::string s) {
        for (char& c : s)
            if (c == ':') c = '_';
        return s;
    }

    // Declared first and so destroyed last: the bus socket and the mock's log live in this
    // directory.
    gp::test::TempDir dir_;
    std::optional<Child> daemon_;
    std::optional<gp::test::ScopedEnv> env_;
    std::optional<Child> mock_;
    std::unique_ptr<sdbus::IConnection> control_;
    std::unique_ptr<gp::ble::Stack> stack_;
};

TEST_F(BluezMockTest, WorkerReadsAMeterUntilItDisconnects) {
    startMock();
    addDevice("OWON B41T+");
    addMeterGatt();
    // Created before the stack and the worker so that their messages are captured from the start.
    gp::log::Capture log;
    stack_ = gp::ble::createSystemStack();
    // Has to be in place before the worker starts. Locals are destroyed in reverse order, so the
    // worker goes before this, the queue and the flag, and stack_ lasts until TearDown.
    gp::ble::ScopedStack use(*stack_);
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> flag{false};
    BLEThread worker(state, queue);
    worker.start(flag);

    // Advertise only once the scan is running, so that the RSSI change falls inside it.
    ASSERT_TRUE(waitUntil([&] { return discovering(); }));
    advertise(kDevice);
    // Subscribing is the last step of connecting, so the checks below need no waits of their own.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[BLE] Subscribed to measurement notifications"); }))
        << testing::PrintToString(log.texts());
    EXPECT_TRUE(log.contains("[BLE] Found OWON meter: OWON B41T+"));
    EXPECT_EQ(state.deviceIdCopy(), "OWON B41T+ (BLE)");
    EXPECT_EQ(state.portNameCopy(), "BLE");
    EXPECT_EQ(state.deviceType.load(), DeviceType::BleMeter);
    EXPECT_TRUE(flag.load());
    EXPECT_FALSE(discovering());

    // The last two bytes, D2 04, are little-endian 0x04D2 = 1234, which with three decimals is the
    // 1.234 expected below.
    update(kNotifyChar, "org.bluez.GattCharacteristic1",
           Props{{"Value", sdbus::Variant(std::vector<uint8_t>{0x23, 0xF0, 0x00, 0x00, 0xD2, 0x04})}});
    MeasurementData d;
    ASSERT_TRUE(waitUntil([&] { return queue.try_dequeue(d); }));
    EXPECT_DOUBLE_EQ(d.value, 1.234);
    EXPECT_EQ(d.mode, MeterMode::VoltsDC);
    EXPECT_TRUE(d.valid);
    // One notification gives one measurement; the characteristic's initial empty value must not
    // have queued another.
    EXPECT_FALSE(queue.try_dequeue(d));

    // The link drops from the device's side, without the worker asking for it.
    update(kDevice, "org.bluez.Device1", Props{{"Connected", sdbus::Variant(false)}});
    ASSERT_TRUE(waitUntil([&] { return log.contains("[BLE] Disconnected"); }));
    // The flag may fall a little after the log line, so it gets its own wait. The state is then
    // read with no wait, which requires the worker to clear it before lowering the flag.
    ASSERT_TRUE(waitUntil([&] { return !flag.load(); }));
    EXPECT_FALSE(state.connected.load());
    EXPECT_EQ(state.deviceType.load(), DeviceType::Unknown);
    EXPECT_TRUE(state.deviceIdCopy().empty());
    EXPECT_TRUE(state.portNameCopy().empty());
    worker.stop();
}

TEST_F(BluezMockTest, ScanReportsOnlyDevicesThatAdvertised) {
    startMock();
    addDevice("Old Meter", "C0:FF:EE:00:00:09");  // cached, never advertises
    stack_ = gp::ble::createSystemStack();
    std::vector<gp::ble::AdapterPtr> adapters = stack_->adapters();
    ASSERT_EQ(adapters.size(), 1u);
    gp::ble::Adapter& adapter = *adapters[0];
    EXPECT_EQ(adapter.identifier(), "hci0");
    EXPECT_EQ(adapter.address(), "00:01:02:03:04:05");

    // The callback can run on a thread of the backend, so found is touched only under this lock
    // while the callback is set.
    std::mutex m;
    std::vector<std::string> found;
    adapter.setCallbackOnScanFound([&](gp::ble::PeripheralPtr p) {
        std::lock_guard<std::mutex> lock(m);
        found.push_back(p->identifier());
    });
    auto foundCount = [&] {
        std::lock_guard<std::mutex> lock(m);
        return found.size();
    };
    adapter.scanStart();
    // No wait here: scanStart must not return before discovery is on. The same holds for scanStop
    // further down.
    EXPECT_TRUE(discovering());
    // A device that first appears during the scan counts as found without a further update.
    mockCall("/", "org.bluez.Mock", "AddDevice", std::string("hci0"), std::string("C0:FF:EE:00:00:02"),
             std::string("BDM"));
    addDevice("Meter-42", "C0:FF:EE:00:00:03");
    // Meter-42 was added and is now updated, yet it may be reported only once: the count must
    // reach 2 and still be 2 after the scan.
    update("/org/bluez/hci0/dev_C0_FF_EE_00_00_03", "org.bluez.Device1",
           Props{{"UUIDs", sdbus::Variant(std::vector<std::string>{"0000fff0-0000-1000-8000-00805f9b34fb"})},
                 {"RSSI", sdbus::Variant(int16_t(-50))}});
    ASSERT_TRUE(waitUntil([&] { return foundCount() == 2; }));
    adapter.scanStop();
    EXPECT_FALSE(discovering());
    // Nothing is reported once the scan has stopped.
    advertise("/org/bluez/hci0/dev_C0_FF_EE_00_00_09");
    // The mock emitted the signal before it answers this call, and D-Bus keeps one sender's
    // messages in order, so a stray report would be on its way before the reply.
    stack_->adapters();  // a round trip after the signal
    EXPECT_EQ(foundCount(), 2u);
    // The callback refers to locals of this test, while stack_ lives on until TearDown.
    adapter.setCallbackOnScanFound({});

    std::vector<gp::ble::PeripheralPtr> results = adapter.scanGetResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->identifier(), "BDM");
    EXPECT_EQ(results[0]->address(), "C0:FF:EE:00:00:02");
    EXPECT_EQ(results[1]->identifier(), "Meter-42");
    // Before a connection the services come from the advertised UUIDs alone, so there are no
    // characteristics to list yet.
    ASSERT_EQ(results[1]->services().size(), 1u);
    EXPECT_EQ(results[1]->services()[0].uuid(), "0000fff0-0000-1000-8000-00805f9b34fb");
    EXPECT_TRUE(results[1]->services()[0].characteristics().empty());
    EXPECT_FALSE(results[1]->isConnected());
}

TEST_F(BluezMockTest, ErrorsCarryTheDbusErrorAndRemovedCallbacksStayQuiet) {
    // The bus is up but the mock is not, so the daemon itself answers ServiceUnknown. The same
    // stack is used again after startMock, which shows that an early failure does not stick.
    stack_ = gp::ble::createSystemStack();
    try {
        stack_->adapters();
        ADD_FAILURE() << "no org.bluez, yet adapters() returned";
    } catch (const gp::ble::Error& e) {
        EXPECT_NE(std::string(e.what()).find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
            << e.what();
    }

    startMock();
    addDevice("OWON B41T+");
    addMeterGatt();
    mockCall("/", "org.bluez.Mock", "AddDevice", std::string("hci0"), std::string("C0:FF:EE:00:00:05"),
             std::string("BDM"));
    // Replaces Connect on this one device with a method that raises. The backend's message is
    // expected as error name, colon, text.
    mockCall("/org/bluez/hci0/dev_C0_FF_EE_00_00_05", kMockIface, "AddMethod", std::string("org.bluez.Device1"),
             std::string("Connect"), std::string(), std::string(),
             std::string("raise dbus.exceptions.DBusException('Page Timeout', name='org.bluez.Error.Failed')"));

    gp::ble::AdapterPtr adapter = stack_->adapters().at(0);
    adapter->scanStart();
    advertise(kDevice);
    advertise("/org/bluez/hci0/dev_C0_FF_EE_00_00_05");
    ASSERT_TRUE(waitUntil([&] { return adapter->scanGetResults().size() == 2; }));
    adapter->scanStop();
    std::vector<gp::ble::PeripheralPtr> results = adapter->scanGetResults();
    // These references point at objects held by results, which therefore has to stay alive and
    // unchanged to the end of the test.
    gp::ble::Peripheral& meter = *results[0];
    gp::ble::Peripheral& failing = *results[1];

    try {
        failing.connect();
        ADD_FAILURE() << "connect succeeded";
    } catch (const gp::ble::Error& e) {
        EXPECT_EQ(std::string(e.what()), "org.bluez.Error.Failed: Page Timeout");
    }

    meter.connect();
    ASSERT_TRUE(meter.isConnected());
    // Read straight after connect, so connect must not return until the services are resolved.
    std::vector<gp::ble::Service> services = meter.services();
    ASSERT_EQ(services.size(), 1u);
    ASSERT_EQ(services[0].characteristics().size(), 2u);
    EXPECT_EQ(services[0].characteristics()[1].uuid(), "0000fff4-0000-1000-8000-00805f9b34fb");
    // The service exists but has no fff9 characteristic, so the subscription must be refused with
    // an error.
    EXPECT_THROW(meter.notify("0000fff0-0000-1000-8000-00805f9b34fb", "0000fff9-0000-1000-8000-00805f9b34fb",
                              [](const gp::ble::ByteArray&) {}),
                 gp::ble::Error);

    std::atomic<int> calls{0};
    auto valueChange = [&](uint8_t b) {
        update(kNotifyChar, "org.bluez.GattCharacteristic1", Props{{"Value", sdbus::Variant(std::vector<uint8_t>{b})}});
    };
    // Upper-case UUIDs must match the lower-case ones the mock holds, and the lower-case
    // unsubscribe below must end this same subscription. A payload that is not one byte long adds
    // 100, so the wait for exactly 1 would fail.
    meter.notify("0000FFF0-0000-1000-8000-00805F9B34FB", "0000FFF4-0000-1000-8000-00805F9B34FB",
                 [&](const gp::ble::ByteArray& v) { calls += v.size() == 1 ? 1 : 100; });
    valueChange(1);
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    meter.unsubscribe("0000fff0-0000-1000-8000-00805f9b34fb", "0000fff4-0000-1000-8000-00805f9b34fb");
    valueChange(2);
    stack_->adapters();  // a round trip after the signal
    EXPECT_EQ(calls.load(), 1);

    // Subscribed again and never unsubscribed: disconnect alone has to silence the callback. The
    // mock keeps its objects, so the value change that follows is still sent, and the count must
    // stay at 1.
    meter.notify("0000fff0-0000-1000-8000-00805f9b34fb", "0000fff4-0000-1000-8000-00805f9b34fb",
                 [&](const gp::ble::ByteArray&) { ++calls; });
    meter.disconnect();
    EXPECT_FALSE(meter.isConnected());
    valueChange(3);
    stack_->adapters();
    EXPECT_EQ(calls.load(), 1);
}

// Uses no fixture, so no daemon runs, and the address names a socket that does not exist. Creating
// the stack must still succeed; the error belongs to the first call that needs the bus.
TEST(BluezStack, NoSystemBusIsAnError) {
    gp::test::TempDir dir;
    gp::test::ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file("no-bus"));
    std::unique_ptr<gp::ble::Stack> stack = gp::ble::createSystemStack();
    try {
        stack->adapters();
        ADD_FAILURE() << "adapters() without a bus returned";
    } catch (const gp::ble::Error& e) {
        EXPECT_NE(std::string(e.what()).find("system bus"), std::string::npos) << e.what();
    }
}

TEST_F(BluezMockTest, BluezGoingAwayEndsTheConnection) {
    startMock();
    addDevice("OWON B41T+");
    addMeterGatt();
    stack_ = gp::ble::createSystemStack();
    gp::ble::AdapterPtr adapter = stack_->adapters().at(0);
    adapter->scanStart();
    advertise(kDevice);
    ASSERT_TRUE(waitUntil([&] { return adapter->scanGetResults().size() == 1; }));
    adapter->scanStop();
    gp::ble::PeripheralPtr meter = adapter->scanGetResults()[0];
    meter->connect();
    ASSERT_TRUE(meter->isConnected());
    // Ends the process that owns org.bluez while the bus stays up. The test sends no
    // Connected=false, so the backend has to notice the loss of BlueZ itself.
    mock_.reset();
    EXPECT_TRUE(waitUntil([&] { return !meter->isConnected(); }));
    EXPECT_THROW(stack_->adapters(), gp::ble::Error);
}

}  // namespace

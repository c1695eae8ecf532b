#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/serial_ports.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// A fake sysfs: class/tty/<name>/device links into devices/, USB devices
// carrying idVendor and product files.
class FakeSysfs {
public:
    FakeSysfs() { fs::create_directories(root() + "/class/tty"); }
    std::string root() const { return dir_.path(); }

    void usbPort(const std::string& name, const std::string& vid, const std::string& product,
                 const std::string& bus) {
        const std::string usbDev = root() + "/devices/pci0000:00/usb1/" + bus;
        fs::create_directories(usbDev + "/" + bus + ":1.0/" + name);
        gp::test::writeText(usbDev + "/idVendor", vid + "\n");
        gp::test::writeText(usbDev + "/product", product + "\n");
        link(name, usbDev + "/" + bus + ":1.0/" + name);
    }
    // A serial core line: `uartType` is its "type" attribute (0: no UART);
    // empty for a tty of a driver that has no such attribute.
    void platformPort(const std::string& name, const std::string& uartType) {
        const std::string dev = root() + "/devices/platform/serial8250/" + name;
        fs::create_directories(dev);
        link(name, dev);
        if (!uartType.empty()) gp::test::writeText(root() + "/class/tty/" + name + "/type", uartType + "\n");
    }
    void virtualTty(const std::string& name) { fs::create_directories(root() + "/class/tty/" + name); }

private:
    void link(const std::string& name, const std::string& target) {
        fs::create_directories(root() + "/class/tty/" + name);
        fs::create_directory_symlink(fs::relative(target, root() + "/class/tty/" + name),
                                     root() + "/class/tty/" + name + "/device");
    }
    gp::test::TempDir dir_;
};

TEST(SerialPorts, Ch34xFirstThenOthersInNaturalOrder) {
    FakeSysfs s;
    s.usbPort("ttyACM0", "2341", "Arduino Uno", "1-1");
    s.usbPort("ttyUSB10", "0403", "FT232R USB UART", "1-2");
    s.usbPort("ttyUSB2", "0403", "FT232R USB UART", "1-3");
    s.usbPort("ttyUSB7", "1A86", "USB Serial", "1-4");       // vendor in capitals
    s.usbPort("ttyUSB3", "10c4", "USB-SERIAL CH340", "1-5");  // chip named in the product
    s.platformPort("ttyS0", "4");  // a 16550A
    s.platformPort("ttyS1", "0");  // no UART behind the line
    s.platformPort("ttyAMA0", "");
    s.virtualTty("tty0");
    s.virtualTty("ptmx");

    // Device nodes as plain files in a watched folder: listing opens none.
    gp::test::TempDir dev;
    for (const char* name : {"ttyUSB3", "ttyUSB7", "ttyACM0", "ttyS0", "ttyS1", "ttyAMA0", "ttyUSB2", "ttyUSB10"})
        gp::test::writeText(dev.file(name), "");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dev.path().c_str(), IN_OPEN), 0);

    gp::serial::PortScanSetup setup;
    setup.sysfsRoot = s.root();
    setup.devRoot = dev.path();
    const auto ports = gp::serial::enumerateSerialPorts(setup);
    const std::vector<std::string> want = {dev.file("ttyUSB3"), dev.file("ttyUSB7"), dev.file("ttyACM0"),
                                           dev.file("ttyAMA0"), dev.file("ttyS0"),   dev.file("ttyUSB2"),
                                           dev.file("ttyUSB10")};
    EXPECT_EQ(ports, want);
    // Virtual ttys are not ports; no port was opened to be listed.
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0);
    ::close(watch);
}

TEST(SerialPorts, MissingTreeGivesEmptyList) {
    gp::test::TempDir d;
    gp::serial::PortScanSetup setup;
    setup.sysfsRoot = d.path() + "/nothing";
    EXPECT_TRUE(gp::serial::enumerateSerialPorts(setup).empty());
}

TEST(SerialPorts, DevicePresence) {
    gp::test::TempDir d;
    EXPECT_TRUE(gp::serial::serialDevicePresent("/dev/null"));
    EXPECT_FALSE(gp::serial::serialDevicePresent(d.path()));
    EXPECT_FALSE(gp::serial::serialDevicePresent(d.file("missing")));
    fs::create_symlink("/dev/null", d.file("link"));
    EXPECT_TRUE(gp::serial::serialDevicePresent(d.file("link")));
}

}  // namespace

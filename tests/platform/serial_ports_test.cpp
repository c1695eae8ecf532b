#include <gtest/gtest.h>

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
    void platformPort(const std::string& name) {
        const std::string dev = root() + "/devices/platform/serial8250/" + name;
        fs::create_directories(dev);
        link(name, dev);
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
    s.platformPort("ttyS0");
    s.platformPort("ttyS1");
    s.virtualTty("tty0");
    s.virtualTty("ptmx");

    std::set<std::string> opened;
    gp::serial::PortScanSetup setup;
    setup.sysfsRoot = s.root();
    // Only ttyS0 has a UART behind it.
    setup.canOpen = [&](const std::string& p) {
        opened.insert(p);
        return p == "/dev/ttyS0";
    };
    const auto ports = gp::serial::enumerateSerialPorts(setup);
    const std::vector<std::string> want = {"/dev/ttyUSB3", "/dev/ttyUSB7", "/dev/ttyACM0",
                                           "/dev/ttyS0",   "/dev/ttyUSB2", "/dev/ttyUSB10"};
    EXPECT_EQ(ports, want);
    // USB ports are present without an open test; virtual ttys are not ports.
    EXPECT_EQ(opened, (std::set<std::string>{"/dev/ttyS0", "/dev/ttyS1"}));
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

/*
 * Checks the HID layer from the bytes upwards. Fixed inputs go through the descriptor scan, the
 * read conversion, the collection filter and the errno mapping. The Linux backend then runs
 * against the real machine and against a sysfs tree built in a temporary folder. Last, a simulated
 * device that echoes its output is reached through the global transport accessor, which a scope
 * object redirects for the length of one block.
 */
#include "platform/hid.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

#include "common/log.h"
#include "platform/hid_linux.h"
#include "sim/fake_hid.h"
#include "tests/testkit/testkit.h"

using namespace gp;
using namespace gp::hid;

namespace {

struct DescriptorCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool hasIds;
};

TEST(HidDescriptor, ReportIdDetection) {
    // The scan must step from item to item, as a plain search for 0x85 would fail several rows.
    // The low two bits of a short item's prefix give its data size: 0x26 carries two bytes, so the
    // 0x85 behind it is data. 0xFE opens a long item whose next byte is the data length: in FE 01
    // 10 85 85 07 the first 85 is data and the second is a real Report ID item.
    const std::vector<DescriptorCase> cases = {
        {"empty", {}, false},
        {"unnumbered vendor", sim::vendorReportDescriptor(64), false},
        {"numbered vendor", sim::vendorReportDescriptor(63, 1), true},
        // Logical maximum 0x85: a data byte equal to the Report ID tag.
        {"tag byte as short data", {0x06, 0x00, 0xFF, 0x26, 0x85, 0x00, 0x75, 0x08, 0xC0}, false},
        // Long item of 3 data bytes, the first 0x85.
        {"long item holding the tag", {0xFE, 0x03, 0x10, 0x85, 0x01, 0x02, 0xA1, 0x01, 0xC0}, false},
        {"long item then report id", {0xFE, 0x01, 0x10, 0x85, 0x85, 0x07, 0xC0}, true},
        // Four-byte item (size bits 3) whose data hold the tag.
        {"four-byte item", {0x27, 0x85, 0x85, 0x85, 0x85, 0xC0}, false},
        {"report id, two-byte form", {0x86, 0x02, 0x00}, true},
        {"truncated long item", {0x09, 0x01, 0xFE}, false},
        {"truncated short item", {0x09, 0x01, 0x26, 0x85}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reportDescriptorHasIds(c.bytes.data(), c.bytes.size()), c.hasIds) << c.name;
}

TEST(HidDescriptor, WindowsFormOfReads) {
    const std::vector<uint8_t> raw = {0xAA, 0x04, 0x01};
    auto source = [&](int result) {
        // The result is captured by value because the returned reader outlives the call that made
        // it. Zero and negative results are handed back untouched; a positive one delivers the raw
        // bytes, cut to the room offered.
        return [&, result](uint8_t* b, size_t n) {
            if (result <= 0) return result;
            size_t k = std::min(n, raw.size());
            std::copy(raw.begin(), raw.begin() + k, b);
            return static_cast<int>(k);
        };
    };
    uint8_t buf[8] = {};
    // Without report ids a zero id byte is put in front, so three bytes read become four; with ids
    // the same three pass unchanged.
    ASSERT_EQ(readInWindowsForm(false, buf, sizeof buf, source(1)), 4);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x00, 0xAA, 0x04, 0x01}));
    ASSERT_EQ(readInWindowsForm(true, buf, sizeof buf, source(1)), 3);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), raw);
    // A time-out or an error gets no id byte: 0 must not turn into a report of length 1.
    EXPECT_EQ(readInWindowsForm(false, buf, sizeof buf, source(0)), 0);
    EXPECT_EQ(readInWindowsForm(false, buf, sizeof buf, source(-1)), -1);
    // Capacity smaller than the report: cut, id byte kept.
    ASSERT_EQ(readInWindowsForm(false, buf, 2, source(1)), 2);
    EXPECT_EQ(buf[1], 0xAA);
}

TEST(HidLinux, CollectionFilterAndErrorClasses) {
    auto info = [](std::string path, uint16_t page, uint16_t usage) {
        DeviceInfo d;
        d.path = std::move(path);
        d.usagePage = page;
        d.usage = usage;
        return d;
    };
    auto out = filterCollections({info("/dev/hidraw0", 0x01, 0x06),   // keyboard
                                  info("/dev/hidraw1", 0x01, 0x02),   // mouse
                                  info("/dev/hidraw2", 0xFF00, 0x01),
                                  info("/dev/hidraw2", 0x0C, 0x01),   // same node again
                                  info("/dev/hidraw3", 0x01, 0x05)}); // gamepad stays
    // Keyboard and mouse go, and the second hidraw2 entry is dropped in favour of the first, whose
    // page 0xFF00 is checked below. The gamepad shares page 0x01 with both removed devices, so the
    // filter has to look at the usage as well.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].path, "/dev/hidraw2");
    EXPECT_EQ(out[0].usagePage, 0xFF00);
    EXPECT_EQ(out[1].path, "/dev/hidraw3");

    EXPECT_EQ(classifyOpenErrno(ENOENT), OpenError::NotFound);
    EXPECT_EQ(classifyOpenErrno(ENODEV), OpenError::NotFound);
    EXPECT_EQ(classifyOpenErrno(EACCES), OpenError::AccessDenied);
    EXPECT_EQ(classifyOpenErrno(EPERM), OpenError::AccessDenied);
    EXPECT_EQ(classifyOpenErrno(EBUSY), OpenError::Busy);
    EXPECT_EQ(classifyOpenErrno(EIO), OpenError::Other);
}

TEST(HidLinux, RealBackendOnThisMachine) {
    log::Capture cap;
    LinuxTransport backend;
    auto list = backend.enumerate();
    std::error_code ec;
    // The error_code overloads keep a file system error from throwing. If the folder cannot be
    // listed, is_empty gives false and the stricter check below is skipped.
    const bool noNodes = !std::filesystem::exists("/sys/class/hidraw", ec) ||
                         std::filesystem::is_empty("/sys/class/hidraw", ec);
    // The list can be predicted only where there are no nodes; on other machines just the filter
    // rule is checked.
    if (noNodes) {
        EXPECT_TRUE(list.empty());
    }
    for (const auto& d : list) EXPECT_FALSE(isKeyboardOrMouse(d.usagePage, d.usage));

    auto r = backend.open("/dev/hidraw-gaugepost-missing");
    EXPECT_EQ(r.error, OpenError::NotFound);
    EXPECT_EQ(r.device, nullptr);
}

TEST(HidLinux, DescriptorReadFromSysfs) {
    log::Capture cap;
    test::TempDir root;
    std::filesystem::create_directories(root.path() + "/class/hidraw/hidraw5/device");
    std::filesystem::create_directories(root.path() + "/class/hidraw/hidraw6/device");
    auto put = [&](const std::string& node, const std::vector<uint8_t>& d) {
        // Building the string from the iterator range keeps zero bytes in the descriptor, where a
        // C string would end at the first one.
        test::writeText(root.path() + "/class/hidraw/" + node + "/device/report_descriptor",
                        std::string(d.begin(), d.end()));
    };
    put("hidraw5", sim::vendorReportDescriptor(64));
    put("hidraw6", sim::vendorReportDescriptor(63, 2));
    // The given root replaces the system's sysfs, and a node is looked up by its name:
    // /dev/hidraw5 leads to class/hidraw/hidraw5 under it.
    LinuxTransport backend(root.path());
    EXPECT_FALSE(backend.nodeUsesReportIds("/dev/hidraw5"));
    EXPECT_TRUE(backend.nodeUsesReportIds("/dev/hidraw6"));
    // Unreadable: reports are passed as read, with a line saying so.
    EXPECT_TRUE(backend.nodeUsesReportIds("/dev/hidraw7"));
    EXPECT_TRUE(cap.contains("[HID] Cannot read"));
}

// A node whose descriptor cannot be read is opened again and again by a
// worker retrying it: the line is rate-limited, not written on each open
// (one line at most in a few seconds; none when a test before this one in
// the process had the kind's line).
TEST(HidLinux, UnreadableDescriptorLineIsRateLimited) {
    log::Capture cap;
    test::TempDir root;
    LinuxTransport backend(root.path());
    // The calls rotate over three node names, so the limit has to hold across nodes and not for
    // each one separately.
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(backend.nodeUsesReportIds("/dev/hidraw" + std::to_string(i % 3)));
    EXPECT_LE(cap.count("[HID] Cannot read "), 1u);
}

// Answers each output report by queueing its data as an input report. The report must hold at
// least the id byte, which is skipped, and the full length is returned as the number of bytes
// written.
class EchoDevice : public sim::SimHidDevice {
public:
    using SimHidDevice::SimHidDevice;

protected:
    int onOutputReport(const uint8_t* r, size_t n, sim::SimClock::time_point) override {
        queueInputLocked(std::vector<uint8_t>(r + 1, r + n));  // echoes the data without the id
        return static_cast<int>(n);
    }
};

DeviceInfo echoInfo(const char* path) {
    DeviceInfo d;
    d.path = path;
    d.vendorId = 0x1234;
    d.productId = 0x5678;
    return d;
}

TEST(FakeHid, AccessorReportsAndFaults) {
    sim::FakeHidTransport fake;
    auto dev = std::make_shared<EchoDevice>(echoInfo("/sim/echo"), sim::vendorReportDescriptor(8));
    fake.add(dev);
    // Kept so that the end of the test can show that leaving the scope puts the earlier transport
    // back.
    Transport* before = &transport();
    {
        ScopedTransport scope(fake);
        EXPECT_EQ(&transport(), &fake);
        // A product id of 0 matches any product, here 0x5678, while the vendor id still has to
        // agree.
        ASSERT_EQ(transport().enumerate(0x1234, 0).size(), 1u);
        EXPECT_TRUE(transport().enumerate(0x9999, 0).empty());

        auto r = transport().open("/sim/echo");
        ASSERT_EQ(r.error, OpenError::None);
        const uint8_t out[] = {0x00, 0x11, 0x22};
        EXPECT_EQ(r.device->write(out, sizeof out), 3);
        uint8_t in[16] = {};
        // The device queued only 0x11 and 0x22; its descriptor has no report ids, so the read adds
        // the leading zero and returns 3.
        ASSERT_EQ(r.device->read(in, sizeof in, 100), 3);  // id 0 put back
        EXPECT_EQ(in[0], 0x00);
        EXPECT_EQ(in[1], 0x11);
        EXPECT_EQ(r.device->read(in, sizeof in, 20), 0);  // time-out

        dev->failNextReads(1);
        // Nothing is queued, so this read would otherwise time out with 0; the planned fault gives
        // -1 instead.
        EXPECT_EQ(r.device->read(in, sizeof in, 20), -1);
        dev->unplug();
        EXPECT_EQ(r.device->read(in, sizeof in, 20), -1);
        EXPECT_EQ(r.device->write(out, sizeof out), -1);
        EXPECT_TRUE(transport().enumerate().empty());
        EXPECT_EQ(transport().open("/sim/echo").error, OpenError::NotFound);
        dev->plug();
        EXPECT_EQ(r.device->read(in, sizeof in, 20), -1);  // the old handle stays dead
        // From here the device is plugged in again but refuses to open, which must be told apart
        // from the NotFound seen while it was unplugged.
        dev->setOpenError(OpenError::AccessDenied);
        EXPECT_EQ(transport().open("/sim/echo").error, OpenError::AccessDenied);
        // The refused opens add nothing to the count, and the dead handle still counts because r
        // holds it until the block ends.
        EXPECT_EQ(dev->openHandles(), 1);
    }
    EXPECT_EQ(&transport(), before);
}

}  // namespace

/*
 * Lists, opens and drives HID interfaces through hidapi. Enumeration copies hidapi's linked list
 * into DeviceInfo entries under the mutex, then filters them after the lock is released. Opening
 * takes the hidapi handle first, then looks in sysfs for report ids, and gives both results to a
 * LinuxDevice, which closes the handle when destroyed. The report-id answer is fixed at open and
 * decides how reads are framed. hid_init runs on demand from the first enumeration or open, and
 * the reports of an open device travel without the mutex.
 */
#include "platform/hid_linux.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>

#include <hidapi/hidapi.h>

#include "common/file_util.h"
#include "common/log.h"
#include "common/paths.h"

namespace gp::hid {
namespace {

// Guards every hidapi call that touches its global state.
std::mutex g_hidapi_mutex;
bool g_hidapi_ready = false;  // under g_hidapi_mutex
// Paths whose access-denied hint is already in the log, so that repeated open attempts do not
// write it again.
std::set<std::string> g_denied_hinted;  // under g_hidapi_mutex

// The caller holds g_hidapi_mutex. A failed hid_init leaves the flag false, so the next
// enumeration or open tries again.
bool ensureInitLocked() {
    if (!g_hidapi_ready) g_hidapi_ready = (hid_init() == 0);
    return g_hidapi_ready;
}

std::string narrow(const wchar_t* w) {
    std::string s;
    if (!w) return s;
    for (; *w; ++w) s.push_back(*w >= 0x20 && *w < 0x7F ? static_cast<char>(*w) : '?');
    return s;
}

class LinuxDevice : public Device {
public:
    // Takes ownership of `dev`; the destructor closes it.
    LinuxDevice(hid_device* dev, bool numbered) : dev_(dev), numbered_(numbered) {}
    ~LinuxDevice() override {
        std::lock_guard<std::mutex> lk(g_hidapi_mutex);
        hid_close(dev_);
    }

    int write(const uint8_t* report, size_t length) override {
        // hidraw drops a leading report id 0 itself, as Windows expects it.
        return hid_write(dev_, report, length);
    }

    // Without report ids, a capacity of 65 makes the lambda read up to 64 bytes at buffer + 1; 64
    // bytes read are then returned as 65, with the 0 id in front.
    int read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        // hidapi reports POLLHUP/POLLERR (unplug) as -1.
        return readInWindowsForm(numbered_, buffer, capacity, [&](uint8_t* b, size_t n) {
            return hid_read_timeout(dev_, b, n, timeoutMs);
        });
    }

    int sendFeatureReport(const uint8_t* report, size_t length) override {
        return hid_send_feature_report(dev_, report, length);
    }

    int getFeatureReport(uint8_t* buffer, size_t capacity) override {
        return hid_get_feature_report(dev_, buffer, capacity);
    }

    std::string lastError() const override {
        const std::string text = narrow(hid_error(dev_));
        return text.empty() ? "unknown error" : text;
    }

private:
    hid_device* dev_;
    bool numbered_;
};

}  // namespace

bool isKeyboardOrMouse(uint16_t usagePage, uint16_t usage) {
    return usagePage == 0x01 && (usage == 0x06 || usage == 0x02);
}

OpenError classifyOpenErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return OpenError::NotFound;
    case EACCES:
    case EPERM: return OpenError::AccessDenied;
    case EBUSY: return OpenError::Busy;
    default: return OpenError::Other;
    }
}

std::vector<DeviceInfo> filterCollections(std::vector<DeviceInfo> all) {
    std::vector<DeviceInfo> out;
    std::set<std::string> seen;
    for (auto& d : all) {
        // Tested before the path is recorded: when a node lists a mouse collection first and a
        // vendor collection second, the vendor entry is still kept. The other order would drop the
        // whole node.
        if (isKeyboardOrMouse(d.usagePage, d.usage)) continue;
        if (!seen.insert(d.path).second) continue;
        out.push_back(std::move(d));
    }
    return out;
}

LinuxTransport::LinuxTransport(std::string sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

std::vector<DeviceInfo> LinuxTransport::enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<DeviceInfo> all;
    {
        std::lock_guard<std::mutex> lk(g_hidapi_mutex);
        // A failed init looks the same to the caller as no devices present.
        if (!ensureInitLocked()) return {};
        hid_device_info* list = hid_enumerate(vendorId, productId);
        for (hid_device_info* p = list; p; p = p->next) {
            DeviceInfo d;
            d.path = p->path ? p->path : "";
            d.vendorId = p->vendor_id;
            d.productId = p->product_id;
            d.interfaceNumber = p->interface_number;
            d.usagePage = p->usage_page;
            d.usage = p->usage;
            d.product = narrow(p->product_string);
            all.push_back(std::move(d));
        }
        // The entries hold copies of the strings by now, so the list can go.
        hid_free_enumeration(list);
    }
    return filterCollections(std::move(all));
}

bool LinuxTransport::nodeUsesReportIds(const std::string& path) const {
    // For "/dev/hidraw3" and the default root this is
    // /sys/class/hidraw/hidraw3/device/report_descriptor.
    const std::string file =
        sysfsRoot_ + "/class/hidraw/" + gp::baseName(path) + "/device/report_descriptor";
    const std::optional<std::string> bytes = gp::readFile(file, 4096);
    if (!bytes || bytes->empty()) {
        // Written on every open of such a node: rate-limited.
        gp::log::statusLimited("[HID] Cannot read report_descriptor",
                               "[HID] Cannot read " + file + "; reports of " + path + " are passed as read");
        return true;
    }
    return reportDescriptorHasIds(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

OpenResult LinuxTransport::open(const std::string& path) {
    OpenResult r;
    hid_device* dev = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_hidapi_mutex);
        if (ensureInitLocked()) dev = hid_open_path(path.c_str());
    }
    if (!dev) {
        // hidapi keeps no errno; one plain open tells why it failed.
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        // errno is read before anything else can change it. If the plain open succeeds where
        // hidapi's failed, there is no errno to classify and the error is Other.
        r.error = fd < 0 ? classifyOpenErrno(errno) : OpenError::Other;
        if (fd >= 0) ::close(fd);
        if (r.error == OpenError::AccessDenied) {
            std::lock_guard<std::mutex> lk(g_hidapi_mutex);
            if (g_denied_hinted.insert(path).second) {
                gp::log::status("[HID] Access denied to " + path +
                                ": install packaging/udev/70-gaugepost.rules into /etc/udev/rules.d, "
                                "then run \"udevadm control --reload\" and replug the device");
            }
        }
        return r;
    }
    // Runs after the mutex is released, so the sysfs read and its possible log line do not hold up
    // other hidapi calls.
    r.device = std::make_unique<LinuxDevice>(dev, nodeUsesReportIds(path));
    r.error = OpenError::None;
    return r;
}

}  // namespace gp::hid

// Linux port list: walks <sysfs>/class/tty. Entries without a "device" link
// (virtual consoles, ptmx) are not ports. A port whose device sits under a
// USB device (a parent folder with idVendor) is listed as present. A serial
// core port (its "type" attribute) is listed unless its type is 0, the
// placeholder of a ttyS line with no UART behind it.
#include "platform/serial_ports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "common/ascii.h"

namespace fs = std::filesystem;

namespace gp::serial {
namespace {

std::string readLine(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

// "ttyUSB2" before "ttyUSB10".
bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            const std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            const size_t la = na.find_first_not_of('0'), lb = nb.find_first_not_of('0');
            const std::string ta = la == std::string::npos ? "" : na.substr(la);
            const std::string tb = lb == std::string::npos ? "" : nb.substr(lb);
            if (ta.size() != tb.size()) return ta.size() < tb.size();
            if (ta != tb) return ta < tb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

struct UsbInfo {
    bool usb = false;
    std::string vendor;
    std::string product;
};

// Walks up from the tty's device folder to the USB device that holds it.
UsbInfo usbInfoFor(const fs::path& device, const fs::path& root) {
    std::error_code ec;
    fs::path p = fs::canonical(device, ec);
    if (ec) return {};
    const fs::path top = fs::canonical(root, ec);
    for (int depth = 0; depth < 16 && !p.empty() && p != top && p != p.root_path(); ++depth) {
        if (fs::exists(p / "idVendor", ec)) {
            return {true, gp::ascii::lower(readLine(p / "idVendor")), readLine(p / "product")};
        }
        p = p.parent_path();
    }
    return {};
}

// A serial core line without a UART reads type 0; a tty of another driver
// has no such attribute.
bool uartMissing(const fs::path& ttyDir) {
    std::error_code ec;
    if (!fs::exists(ttyDir / "type", ec)) return false;
    return readLine(ttyDir / "type") == "0";
}

}  // namespace

bool serialDevicePresent(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::vector<std::string> enumerateSerialPorts(const PortScanSetup& setup) {
    const fs::path classDir = fs::path(setup.sysfsRoot) / "class" / "tty";
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), naturalLess);

    std::vector<std::string> ch34x, others;
    for (const std::string& name : names) {
        const fs::path device = classDir / name / "device";
        if (!fs::exists(device, ec)) continue;
        const std::string path = setup.devRoot + "/" + name;
        const UsbInfo usb = usbInfoFor(device, setup.sysfsRoot);
        if (usb.usb) {
            const std::string product = gp::ascii::lower(usb.product);
            const bool bridge = usb.vendor == "1a86" || product.find("ch340") != std::string::npos ||
                                product.find("ch341") != std::string::npos;
            (bridge ? ch34x : others).push_back(path);
        } else if (!uartMissing(classDir / name)) {
            others.push_back(path);
        }
    }
    ch34x.insert(ch34x.end(), others.begin(), others.end());
    return ch34x;
}

}  // namespace gp::serial

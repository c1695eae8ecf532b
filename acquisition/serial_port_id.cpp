/*
 * Reduces a port name to a short token for device ids by cutting it to its last component and
 * filtering that by the caller's rule.
 */
#include "acquisition/serial_port_id.h"

#include "common/paths.h"

namespace gp {
namespace {

// Spelled out because std::isalnum follows the locale.
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string portIdPart(const std::string& portName, const PortIdRule& rule) {
    std::string name = baseName(portName);
    // Windows-form names ("\\.\COM12") end in the same way.
    const size_t backslash = name.find_last_of('\\');
    if (backslash != std::string::npos) name.erase(0, backslash + 1);
    std::string part;
    for (char c : name) {
        // "tty.usb-1" becomes "tty_usb-1" with both options on and "ttyusb1" with both off.
        if (isAsciiAlnum(c) || c == '_' || (rule.keepDash && c == '-'))
            part.push_back(c);
        else if (rule.blankAndDotToUnderscore && (c == ' ' || c == '.'))
            part.push_back('_');
    }
    return part.empty() ? std::string(rule.fallback) : part;
}

}  // namespace gp

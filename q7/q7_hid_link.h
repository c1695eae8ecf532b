#pragma once
// The Q7 meter's HID link: finding the meter among the HID interfaces,
// telling whether it is present, free or held by another program, opening
// it, and one request/reply transaction. Also the Q7 log writer.
//
// Every request is one 64-byte output report (report id 4, then the 63-byte
// packet 0xAA, command, check byte, p1, p2, zeros); every reply one input
// report whose 63 record bytes begin with the marker 0xAA.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/hid.h"

namespace gp::q7 {

constexpr uint16_t kQ7VendorId = 0x7A51;
constexpr uint16_t kQ7ProductId = 0x5E7A;
constexpr uint8_t kQ7ReportId = 4;
constexpr size_t kQ7ReportSize = 64;

enum class Q7HidCommand : uint8_t {
    Identify = 0x01,        // reply bytes 3-17: the device name
    KeepAlive = 0x06,
    ReadElectrical = 0xA1,  // reply: ElectricalFrame
    ReadAux = 0xA2,         // reply: AuxFrame
    SwitchOutput = 0xB1,    // p1, p2 from the panel's switch button
};

// The output report for one request: report id, marker, command, check byte
// (XOR of packet bytes 3 to 18, i.e. p1 ^ p2), p1, p2, zeros.
std::array<uint8_t, kQ7ReportSize> buildRequestReport(uint8_t command, uint8_t p1, uint8_t p2);

// Calls visit(path, vid, pid) for every present HID interface of the meter,
// in enumeration order, until it returns false. True when the visitor
// stopped the walk.
template <class Visitor>
bool forEachQ7HidInterface(Visitor&& visit) {
    for (const hid::DeviceInfo& d : hid::transport().enumerate(kQ7VendorId, kQ7ProductId)) {
        if (d.vendorId != kQ7VendorId || d.productId != kQ7ProductId) continue;
        if (!visit(d.path, d.vendorId, d.productId)) return true;
    }
    return false;
}

// Opens the first interface of the meter that opens (shared, read and write);
// null when none does.
std::unique_ptr<hid::Device> openQ7Meter();

// Diagnostic "ok"/"FAIL" lines hidTransact may still write in this process;
// stray-reply lines are written while it is above 0 without using it up.
extern int g_hid_diag_left;
constexpr int kHidDiagBudget = 12;

// One transaction on an open meter: write the request (its result alone
// decides a failed write), then up to 6 reads of at most 400 ms each until a
// valid reply (marker 0xAA, byte 1 the command or 0xFF) is in `out`. A
// report-id reply needs all 64 bytes; a reply that starts with the marker
// copies what came and leaves the rest of `out` as it was.
// On failure `why`, when given, says what went wrong ("write: device
// removed", "no reply").
bool hidTransact(hid::Device& device, uint8_t command, uint8_t p1, uint8_t p2, uint8_t out[63],
                 std::string* why = nullptr);

// One Q7 log line: standard output, then appended to the shared error log
// and to gaugepost-q7.log in the profile folder (each opened per line).
void q7Log(const std::string& line);

}  // namespace gp::q7

// 0 absent, 1 present and openable, 2 present but every open was refused
// (access denied or busy). Opens nothing for longer than the test.
int q7MeterUsbPresence();

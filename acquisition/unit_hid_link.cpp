/*
 * Moves UART bytes to and from a meter through a HID bridge whose two kinds pack reports
 * differently. Outgoing bytes are wrapped by unitWriteUart; incoming reports are read by
 * unitPollReads, unwrapped by unitReportData and added by unitAppendRx to a buffer the caller
 * owns. The session flag is shared with the worker that holds the bridge, and the presence check
 * looks at it before enumerating.
 */
#include "acquisition/unit_hid_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>

const UnitBridgeInfo kUnitBridges[2] = {
    {UnitBridge::Cp2110, 0x10C4, 0xEA80, "(CP2110)", "HID-CP2110"},
    {UnitBridge::Ch9329, 0x1A86, 0xE429, "(CH9329)", "HID-CH9329"},
};

std::atomic<bool> g_unit_hid_session{false};

const UnitBridgeInfo* unitBridgeFor(const gp::hid::DeviceInfo& d) {
    for (const auto& b : kUnitBridges)
        if (b.vendorId == d.vendorId && b.productId == d.productId) return &b;
    return nullptr;
}

void unitSetupCp2110(gp::hid::Device& device) {
    static constexpr uint8_t kEnable[] = {0x41, 0x01};
    // 9600 baud big-endian, no parity, no flow control, 8 data bits, 1 stop bit.
    static constexpr uint8_t kConfig[] = {0x50, 0x00, 0x00, 0x25, 0x80, 0x00, 0x00, 0x03, 0x00};
    static constexpr uint8_t kPurgeRx[] = {0x43, 0x02};
    if (device.sendFeatureReport(kEnable, sizeof kEnable) < 0)
        unitLog.error("CP2110 UART enable (0x41) failed");
    if (device.sendFeatureReport(kConfig, sizeof kConfig) < 0)
        unitLog.error("CP2110 UART config (0x50) failed");
    // Comes last, so bytes received before the new line settings do not stay in the FIFO; its
    // result is not checked.
    device.sendFeatureReport(kPurgeRx, sizeof kPurgeRx);
}

bool unitWriteUart(gp::hid::Device& device, UnitBridge bridge, const uint8_t* data, size_t n) {
    if (n == 0 || n > 63) return false;
    uint8_t report[65] = {};
    size_t len;
    if (bridge == UnitBridge::Cp2110) {
        report[0] = uint8_t(n);  // the report id is the data count
        std::memcpy(report + 1, data, n);
        len = n + 1;
    } else {
        // Byte 0 stays 0 as the report id and the count follows it. The whole 65-byte report is
        // sent, zero-filled after the data.
        report[1] = uint8_t(n);
        std::memcpy(report + 2, data, n);
        len = sizeof report;
    }
    return device.write(report, len) > 0;
}

size_t unitReportData(UnitBridge bridge, const uint8_t* report, size_t r, const uint8_t*& data) {
    if (r < 2) return 0;
    size_t at = 1;  // the count byte's position
    // `at` ends up as the index of the first data byte, with the count just before it. A CH9329
    // report 00 02 AB CD gives at 2 and count 2; without the leading 0 the count is byte 0.
    if (bridge == UnitBridge::Ch9329 && report[0] == 0) at = 2;
    if (at == 2 && r < 3) return 0;
    const uint8_t count = report[at - 1];
    if (count < 1 || count > 63) return 0;
    data = report + at;
    return std::min<size_t>(count, r - at);
}

void unitAppendRx(uint8_t* buffer, size_t& length, const uint8_t* data, size_t k) {
    k = std::min(k, kUnitRxCapacity / 2);
    // With length 400 and k 200 the sum passes 512: bytes 144..399 move to the front and length
    // ends at 456. As k is at most 256, length is above 256 here and the subtraction cannot go
    // below the buffer start.
    if (length + k > kUnitRxCapacity) {
        std::memmove(buffer, buffer + length - kUnitRxCapacity / 2, kUnitRxCapacity / 2);
        length = kUnitRxCapacity / 2;
    }
    std::memcpy(buffer + length, data, k);
    length += k;
}

bool unitPollReads(gp::hid::Device& device, UnitBridge bridge, uint8_t* buffer, size_t& length, int budgetMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    bool dataSeen = false;
    uint8_t report[65];
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return true;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (remaining <= 0) return true;
        const int wait = dataSeen ? 1 : int(std::min<long long>(remaining, 50));
        std::memset(report, 0, sizeof report);
        const int r = device.read(report, sizeof report, wait);
        if (r < 0) return false;
        if (r == 0) {
            // Time-out (or an empty read): a burst has ended.
            if (dataSeen) return true;
            continue;
        }
        const uint8_t* data = nullptr;
        const size_t k = unitReportData(bridge, report, size_t(r), data);
        if (k) unitAppendRx(buffer, length, data, k);
        dataSeen = true;
    }
}

bool unitHidMeterPresent() {
    if (g_unit_hid_session.load()) return true;
    for (const auto& d : gp::hid::transport().enumerate())
        if (unitBridgeFor(d)) return true;
    return false;
}

#pragma once
// The UART link of UNI-T meter cables: a CP2110 or CH9329 USB-to-UART bridge
// on HID. Knows the bridges' report layouts, not the meter protocols.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/tagged_log.h"
#include "platform/hid.h"

// The UNI-T worker's log lines.
inline constexpr gp::log::Tagged unitLog{"[UNI-T] ", gp::log::Stream::Console};

enum class UnitBridge : int { None = 0, Cp2110 = 1, Ch9329 = 2 };

struct UnitBridgeInfo {
    UnitBridge bridge;
    uint16_t vendorId;
    uint16_t productId;
    const char* logName;    // "(CP2110)"
    const char* portLabel;  // "HID-CP2110"
};
extern const UnitBridgeInfo kUnitBridges[2];

// The bridge row for an enumerated interface, or nullptr.
const UnitBridgeInfo* unitBridgeFor(const gp::hid::DeviceInfo& d);

// Set while the UNI-T worker holds a bridge open.
extern std::atomic<bool> g_unit_hid_session;

constexpr size_t kUnitRxCapacity = 512;

// CP2110: UART enable, 9600 8N1 without flow control, purge the receive FIFO.
// Failures are logged; the set-up never ends the connection.
void unitSetupCp2110(gp::hid::Device& device);

// Sends n (1..63) bytes as one output report; false for any other n.
bool unitWriteUart(gp::hid::Device& device, UnitBridge bridge, const uint8_t* data, size_t n);

// Data bytes of one input report as read (Windows form); sets `data` and
// returns the count, 0 for a report without data.
size_t unitReportData(UnitBridge bridge, const uint8_t* report, size_t r, const uint8_t*& data);

// Appends to the receive buffer; when it would pass 512 bytes, the newest 256
// are kept first.
void unitAppendRx(uint8_t* buffer, size_t& length, const uint8_t* data, size_t k);

// Gathers the UART bytes arriving within about budgetMs; returns soon after a
// burst of reports ends (1 ms quiet). False only on a hard read error.
bool unitPollReads(gp::hid::Device& device, UnitBridge bridge, uint8_t* buffer, size_t& length, int budgetMs);

// True while the worker holds a bridge, else when a bridge is enumerated (not
// opened, so a cable held by another program counts).
bool unitHidMeterPresent();

#pragma once
// The four-port USB power meter screen (screen 5): one row per charging
// port with its voltage, current and power, and under them the port's
// elapsed time, charge (the records carry none: always 0), energy and
// charge-protocol name. Every value comes from the power layout of the
// auxiliary record; the page is drawn on entry and the values every 100
// ticks. It only draws.
//
// Also the port table both port screens read, and the charge-protocol names.
#include <cstddef>
#include <cstdint>

#include "panel/screens/auto_range_format.h"

namespace gp::panel {

constexpr size_t kChargeProtocolCount = 21;
// Centred in a 12-character field (index 10 has 11 characters, 20 has 13).
extern const char* const ChargeProtocolNames[kChargeProtocolCount];
// The name of a protocol index from a record: a blank field outside the table.
const char* ChargeProtocolName(uint32_t index);
// The name cut to its 12-character field, as the screens draw it: the
// 13-character name would reach into the text beside it.
struct ProtocolField {
    char text[13];
};
ProtocolField ChargeProtocolField(uint32_t index);

// Port p (0..3) of the power layout: port 1's time and energy are the
// record's own, each later port's are the counters of the channel before it.
uint32_t PortElapsedSeconds(uint8_t port);
uint32_t PortEnergy(uint8_t port);  // mW x s

// "hh:mm:ss" of a time in seconds (the hours unbounded), `prefix` before it.
NumberText ElapsedText(uint32_t seconds, const char* prefix = "");
// `format` of energy / 3600 (mWh), "HHHHH  " when longer than 10 characters.
NumberText EnergyText(const char* format, uint32_t milliWattSeconds);

int PowerMeterScreen();

}  // namespace gp::panel

#pragma once
// The RGB565 colours the measurement screen's parts share.
#include <cstdint>

namespace gp::panel::measure_colour {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kGrey = 0x7BEF;          // lines
constexpr uint16_t kBox = 0x3A8B;           // page-0 readout box
constexpr uint16_t kVoltage = 0x57A7;       // voltage green
constexpr uint16_t kCurrent = 0xF766;       // current yellow
constexpr uint16_t kMeterBlue = 0x7D7F;     // meter readings
constexpr uint16_t kAutoGreen = 0x5F67;     // tools strip in the auto function

}  // namespace gp::panel::measure_colour

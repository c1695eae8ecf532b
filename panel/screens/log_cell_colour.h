#pragma once
// The colour of one entry of the meter's recorded-value tables (the
// companion's record lists, the tools data log): entries are numbered from
// 1; the newest is red, older ones white, and the slots after the newest
// black (invisible on the black table).
#include <cstdint>

namespace gp::panel {

constexpr uint16_t LogCellColour(uint32_t number, uint32_t newest) {
    if (number == newest) return 0xF800;
    return number < newest ? 0xFFFF : 0x0000;
}

}  // namespace gp::panel

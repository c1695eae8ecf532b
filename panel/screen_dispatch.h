#pragma once
// Which screen program runs for a screen index.
#include <array>
#include <cstdint>

namespace gp::panel {

// A screen program: draws its page, then loops until the screen changes,
// the panel is hidden or closed (see device_loop.h). The result is unused.
using ScreenProgram = int (*)();

struct ScreenPrograms {
    // By screen index; 14 and 15 are never run (the device loop turns them
    // into 0). An empty entry runs nothing: the canvas keeps what it shows.
    std::array<ScreenProgram, 16> byIndex{};
    // Screen 3 in the meter's tool modes (10, 12, 13, 14).
    ScreenProgram meterTools = nullptr;

    ScreenProgram programFor(uint16_t screenIndex, uint16_t meterMode) const;
};

// The programs built into this library.
const ScreenPrograms& ScreenDispatchTable();

}  // namespace gp::panel

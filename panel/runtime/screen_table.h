#pragma once
// The screen dispatch table's shape and the rules read from it: which
// program runs for a screen index, which indexes run at all, the menu's
// enable mask and the auxiliary record's layout a screen takes in. The one
// table the library runs is ScreenDispatchTable(), the one place that names
// the screens (panel/screen_dispatch.cpp); the device loop, the main menu
// and the record intake all read it.
#include <array>
#include <cstdint>

namespace gp::panel {

// A screen program: draws its page, then loops until the screen changes,
// the panel is hidden or closed (see panel/device_loop.h). The result is
// unused.
using ScreenProgram = int (*)();

// Which fields an auxiliary record fills while a screen is current.
enum class AuxIntake : uint8_t {
    Power,      // the port channels and their powers
    Soldering,  // the soldering station's values
    MeterWave,  // the waveform with meter mode 3, else the series
};

struct ScreenPrograms {
    // By screen index. An empty entry runs nothing (the canvas keeps what it
    // shows), and an empty 14 or 15 is turned into 0 by the device loop.
    std::array<ScreenProgram, 16> byIndex{};
    // Screen 3 in the meter's tool modes (10, 12, 13, 14).
    ScreenProgram meterTools = nullptr;
    // By screen index; Power where not set and past the table.
    std::array<AuxIntake, 16> auxIntake{};

    ScreenProgram programFor(uint16_t screenIndex, uint16_t meterMode) const;
    // An index with a program of its own.
    bool fills(uint16_t screenIndex) const;
    // The index the device loop runs for `screenIndex`: 0 for one of 14 or
    // more that the table leaves empty, else the index itself.
    uint16_t indexToRun(uint16_t screenIndex) const;
    AuxIntake auxIntakeFor(uint16_t screenIndex) const;
};

// The menu's enable mask: a bit per menu screen (menuMaskBit), set where
// the table fills the screen; 127 for the built-in table, which leaves 14
// empty.
uint32_t MenuEnableMask(const ScreenPrograms& programs);
// Screens 2, 3, 4, 10, 11, 12, 13 and 14 have bits 0 to 7; -1 for the
// others, which the menu always takes.
int menuMaskBit(uint16_t screen);

// The programs built into this library.
const ScreenPrograms& ScreenDispatchTable();

}  // namespace gp::panel

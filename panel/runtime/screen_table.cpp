/*
 * Answers lookups in a screen dispatch table with bounds checks, so an index past the end gives
 * null, false or Power, and takes the menu's mask and bit numbers from one shared list, which
 * keeps them in step.
 */
#include "panel/runtime/screen_table.h"

#include <cstddef>

namespace gp::panel {

namespace {
// The screens the menu's enable mask has a bit for, in bit order.
constexpr std::array<uint16_t, 8> kMenuMaskScreens{2, 3, 4, 10, 11, 12, 13, 14};
}  // namespace

ScreenProgram ScreenPrograms::programFor(uint16_t screenIndex, uint16_t meterMode) const {
    // Mode 11 is outside this set, so screen 3 then runs its own entry.
    if (screenIndex == 3 && (meterMode == 10 || (meterMode >= 12 && meterMode <= 14))) return meterTools;
    return screenIndex < byIndex.size() ? byIndex[screenIndex] : nullptr;
}

bool ScreenPrograms::fills(uint16_t screenIndex) const {
    return screenIndex < byIndex.size() && byIndex[screenIndex] != nullptr;
}

uint16_t ScreenPrograms::indexToRun(uint16_t screenIndex) const {
    // An empty index below 14 is kept and gets null from programFor, while an empty 14 or 20
    // becomes 0.
    return screenIndex >= 14 && !fills(screenIndex) ? 0 : screenIndex;
}

AuxIntake ScreenPrograms::auxIntakeFor(uint16_t screenIndex) const {
    return screenIndex < auxIntake.size() ? auxIntake[screenIndex] : AuxIntake::Power;
}

int menuMaskBit(uint16_t screen) {
    for (size_t bit = 0; bit < kMenuMaskScreens.size(); ++bit)
        if (kMenuMaskScreens[bit] == screen) return static_cast<int>(bit);
    return -1;
}

uint32_t MenuEnableMask(const ScreenPrograms& programs) {
    uint32_t mask = 0;
    for (size_t bit = 0; bit < kMenuMaskScreens.size(); ++bit)
        if (programs.fills(kMenuMaskScreens[bit])) mask |= 1u << bit;
    return mask;
}

}  // namespace gp::panel

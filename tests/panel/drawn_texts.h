#pragma once
// Lookups in the driver's log of drawn texts, for the screen tests.
#include <string>

#include "tests/panel/panel_driver.h"

namespace gp::panel::test {

// The bytes of the last text drawn at (x, y); "<none>" when none was.
inline std::string lastTextBytesAt(const PanelDriver& d, uint16_t x, uint16_t y) {
    std::string found = "<none>";
    for (const TextDrawn& t : d.texts())
        if (t.x == x && t.y == y) found = t.bytes;
    return found;
}

}  // namespace gp::panel::test

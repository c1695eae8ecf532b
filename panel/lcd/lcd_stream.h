#pragma once
// The clipped pixel stream behind the runs, rectangles and lines.
#include <cstdint>

#include "panel/ui/gdi.h"

namespace gp::panel {

// Pushes `count` pixels of one device colour from the cursor, wrapping to
// the next row every `wrap` pixels (1 to 65536), writing only the pixels
// that land on the canvas, and leaves the cursor where `count` single pushes
// would have left it.
void LcdStreamRun(pui::ColorRef device, uint64_t count, uint32_t wrap);

}  // namespace gp::panel

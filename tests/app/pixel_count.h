#pragma once
// Counting pixels of an RGBA picture (a window's read-back or an X capture)
// by colour, compiled optimised: tests poll them on every frame.
#include <cstdint>
#include <vector>

namespace gp::test {

// Pixels of a `width` x `height` picture inside [x0,x1)x[y0,y1) (clipped to
// it) within `tolerance` of the colour in each of red, green and blue.
int countNearColourIn(const std::vector<uint8_t>& rgba, int width, int height, int x0, int y0, int x1, int y1,
                      int r, int g, int b, int tolerance);
// The same over the whole picture.
int countNearColour(const std::vector<uint8_t>& rgba, uint8_t r, uint8_t g, uint8_t b, int tolerance);
// Pixels inside [x0,x1)x[y0,y1) whose red, green and blue differ between two
// pictures of one size by more than `threshold` in all.
int countDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int x0, int y0, int x1,
                   int y1, int threshold);

}  // namespace gp::test

#pragma once
// CompressedImage: the panel's packed pictures. A byte array, little-endian:
// width (2 bytes), height (2), packed length (2), then an LZO1X stream of
// that length. The stream unpacks to the pixels in row order: one coverage
// byte per pixel for a mask image, one 16-bit little-endian RGB565 value per
// pixel for a colour image. The header does not say which; the drawing
// operation decides.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gp::panel {

struct CompressedImageHeader {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t packedLength = 0;
};

constexpr size_t kCompressedImageHeaderSize = 6;

CompressedImageHeader ReadCompressedImageHeader(const uint8_t* image);

// Unpacks `image` into `pixels`, sized width x height x bytesPerPixel (1 for
// a mask, 2 for a colour image). The decompressor is bounded by that size and
// the stream must fill it exactly; otherwise the image is corrupt: `pixels`
// is left empty, one line is logged and false returned, so the caller draws
// nothing.
bool UnpackCompressedImage(const uint8_t* image, size_t bytesPerPixel, std::vector<uint8_t>& pixels);

}  // namespace gp::panel

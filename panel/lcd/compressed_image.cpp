#include "panel/lcd/compressed_image.h"

#include <lzo/lzo1x.h>

#include <atomic>
#include <cstdio>

namespace gp::panel {

namespace {

// A corrupt picture is drawn on every pass of a screen program; the first
// few are reported, the rest only counted.
constexpr int kReportedFaults = 16;
std::atomic<int> g_unpackFaults{0};

void reportFault(const CompressedImageHeader& h, int status, size_t got, size_t want) {
    const int n = g_unpackFaults.fetch_add(1);
    if (n < kReportedFaults) {
        std::fprintf(stderr, "panel: packed image %ux%u does not unpack (status %d, %zu of %zu bytes); not drawn\n",
                     static_cast<unsigned>(h.width), static_cast<unsigned>(h.height), status, got, want);
    } else if (n == kReportedFaults) {
        std::fprintf(stderr, "panel: further packed image faults are not reported\n");
    }
}

}  // namespace

CompressedImageHeader ReadCompressedImageHeader(const uint8_t* image) {
    CompressedImageHeader h;
    h.width = static_cast<uint16_t>(image[0] | image[1] << 8);
    h.height = static_cast<uint16_t>(image[2] | image[3] << 8);
    h.packedLength = static_cast<uint16_t>(image[4] | image[5] << 8);
    return h;
}

bool UnpackCompressedImage(const uint8_t* image, size_t bytesPerPixel, std::vector<uint8_t>& pixels) {
    const CompressedImageHeader h = ReadCompressedImageHeader(image);
    const size_t want = static_cast<size_t>(h.width) * h.height * bytesPerPixel;
    pixels.clear();
    if (want == 0) return true;
    // An LZO1X stream expands each of its bytes at most 255 times; a header
    // asking for more is corrupt and gets no buffer.
    if (want > static_cast<size_t>(h.packedLength) * 255) {
        reportFault(h, LZO_E_INPUT_OVERRUN, 0, want);
        return false;
    }
    pixels.assign(want, 0);
    lzo_uint got = want;
    const int status = lzo1x_decompress_safe(image + kCompressedImageHeaderSize, h.packedLength, pixels.data(), &got,
                                             nullptr);
    if (status != LZO_E_OK || got != want) {
        pixels.clear();
        reportFault(h, status, got, want);
        return false;
    }
    return true;
}

}  // namespace gp::panel

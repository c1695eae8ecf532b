// The packed pictures of the generated artwork and the unpacker's handling
// of corrupt streams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "panel/artwork/panel_artwork.h"
#include "panel/lcd/compressed_image.h"

using namespace gp::panel;

namespace art = gp::panel::art;

namespace {

std::vector<uint8_t> withHeader(uint16_t w, uint16_t h, const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> img = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                                static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(stream.size()),
                                static_cast<uint8_t>(stream.size() >> 8)};
    img.resize(kCompressedImageHeaderSize + stream.size());
    if (!stream.empty()) std::memcpy(img.data() + kCompressedImageHeaderSize, stream.data(), stream.size());
    return img;
}

// A real mask image copied into a buffer of exactly its size, so a read past
// its end is caught by AddressSanitizer.
std::vector<uint8_t> copyOf(const art::PackedImage& p) { return {p.data, p.data + p.size}; }

}  // namespace

TEST(PackedImages, EveryImageUnpacksToItsHeaderSize) {
    size_t masks = 0, colours = 0;
    for (const art::PackedImage& p : art::kAllImages) {
        SCOPED_TRACE(p.name);
        const CompressedImageHeader h = ReadCompressedImageHeader(p.data);
        ASSERT_GT(h.width, 0);
        ASSERT_GT(h.height, 0);
        // The stored length is the whole stream: nothing was cut to 16 bits.
        ASSERT_EQ(p.size, kCompressedImageHeaderSize + h.packedLength);
        const std::vector<uint8_t> exact = copyOf(p);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(UnpackCompressedImage(exact.data(), p.mask ? 1 : 2, pixels));
        EXPECT_EQ(pixels.size(), static_cast<size_t>(h.width) * h.height * (p.mask ? 1 : 2));
        (p.mask ? masks : colours)++;
    }
    EXPECT_GT(masks, 300u);
    EXPECT_GT(colours, 5u);
}

TEST(PackedImages, EveryImageHasInk) {
    for (const art::PackedImage& p : art::kAllImages) {
        SCOPED_TRACE(p.name);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(UnpackCompressedImage(p.data, p.mask ? 1 : 2, pixels));
        bool ink = false;
        for (uint8_t v : pixels) ink = ink || v != 0;
        EXPECT_TRUE(ink) << "an empty picture";
    }
}

TEST(PackedImages, CorruptStreamsAreRefusedWithoutReadingOrWritingOutOfBounds) {
    const art::PackedImage* sample = nullptr;
    for (const art::PackedImage& p : art::kAllImages) {
        if (p.mask && std::strcmp(p.name, "WarningFrame") == 0) sample = &p;
    }
    ASSERT_NE(sample, nullptr);
    const CompressedImageHeader h = ReadCompressedImageHeader(sample->data);
    const std::vector<uint8_t> stream(sample->data + kCompressedImageHeaderSize, sample->data + sample->size);

    std::vector<uint8_t> flipped = stream;
    for (size_t i = 0; i < flipped.size(); i += 3) flipped[i] ^= 0x5A;
    std::vector<uint8_t> garbage(200);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        size_t bytesPerPixel;
    } cases[] = {
        {"stream cut short", withHeader(h.width, h.height, {stream.begin(), stream.end() - 5}), 1},
        {"stream without its end marker", withHeader(h.width, h.height, {stream.begin(), stream.end() - 3}), 1},
        {"header larger than the stream", withHeader(h.width, static_cast<uint16_t>(h.height + 4), stream), 1},
        {"header smaller than the stream", withHeader(h.width, static_cast<uint16_t>(h.height - 4), stream), 1},
        {"mask stream read as colour", withHeader(h.width, h.height, stream), 2},
        {"bytes flipped", withHeader(h.width, h.height, flipped), 1},
        {"garbage", withHeader(64, 64, garbage), 1},
        {"empty stream", withHeader(16, 16, {}), 1},
        {"largest header over a short stream", withHeader(65535, 65535, stream), 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        std::vector<uint8_t> pixels(7, 1);
        EXPECT_FALSE(UnpackCompressedImage(c.image.data(), c.bytesPerPixel, pixels));
        EXPECT_TRUE(pixels.empty());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("does not unpack"), std::string::npos) << err;
    }
}

TEST(PackedImages, AnEmptyImageUnpacksToNothing) {
    const std::vector<uint8_t> img = withHeader(0, 12, {});
    std::vector<uint8_t> pixels(3);
    EXPECT_TRUE(UnpackCompressedImage(img.data(), 1, pixels));
    EXPECT_TRUE(pixels.empty());
}

#pragma once
// The shared panel framebuffer: a 16-byte header and room for 2048 x 1536
// pixels. The panel host writes it, the main program copies frames out.
//
//   0  magic "FQ7_"
//   4  width   (uint32 LE, 8..2048 for a frame to count)
//   8  height  (uint32 LE, 8..1536)
//  12  sequence (uint32 LE): 0 = no frame yet
//  16  pixels: rows top to bottom, 4 bytes per pixel in the order B, G, R, A
//
// Any new non-zero sequence is a new frame, odd or even. Our writer stores 0
// ("no frame") before it touches width, height or pixels and the next
// non-zero value after (release order), so a reader that finds a different
// value after its copy than before has a torn frame and tries again.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gp::q7 {

constexpr size_t kFramebufferHeaderSize = 16;
constexpr uint32_t kFramebufferMaxWidth = 2048;
constexpr uint32_t kFramebufferMaxHeight = 1536;
constexpr uint32_t kFramebufferMinSide = 8;
constexpr size_t kFramebufferSize = 0xC00010;
constexpr size_t kFramebufferCopyTries = 3;

bool framebufferMagicOk(const uint8_t* base);

enum class FrameCopy { Copied, NoNewFrame, BadSize, Torn };

// Copies the newest complete frame out of the mapped framebuffer at `base`
// (kFramebufferSize bytes). On Copied, `pixels` holds width x height x 4
// bytes and `seqSeen` the frame's sequence; otherwise the outputs carry no
// new frame (`pixels` may have been resized and overwritten by a torn copy).
// `copy` moves the pixel bytes; tests pass one that races a writer.
using PixelCopy = void (*)(uint8_t* dst, const uint8_t* src, size_t bytes);
void plainPixelCopy(uint8_t* dst, const uint8_t* src, size_t bytes);
FrameCopy copyPanelFrame(const uint8_t* base, uint32_t& seqSeen, std::vector<uint8_t>& pixels, int& width,
                         int& height, PixelCopy copy = plainPixelCopy);

// The writing side, used by the panel host (and the tests standing in for
// it) on a writable mapping of kFramebufferSize bytes.
class PanelFramebufferWriter {
public:
    explicit PanelFramebufferWriter(uint8_t* base);
    // Writes the magic; the sequence stays 0 until the first frame.
    void init();
    // Marks a frame in progress (sequence 0). Then write header and
    // pixels through pixels() and setSize(), and finish with endFrame().
    void beginFrame();
    void setSize(uint32_t width, uint32_t height);
    uint8_t* pixels() { return base_ + kFramebufferHeaderSize; }
    // Publishes the frame under the next non-zero sequence.
    void endFrame();
    // beginFrame, size, copy of width x height x 4 bytes, endFrame. False
    // when the size does not fit the framebuffer.
    bool publish(uint32_t width, uint32_t height, const uint8_t* bgra);
    uint32_t sequence() const { return seq_; }

private:
    uint8_t* base_;
    uint32_t seq_ = 0;  // last published sequence
};

}  // namespace gp::q7

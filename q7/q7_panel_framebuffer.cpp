/*
 * Passes frames between processes through one mapped buffer without a lock. The writer zeroes the
 * sequence, changes size and pixels, then stores the next non-zero sequence. copyPanelFrame loads
 * the sequence, copies, and loads it again, accepting the copy only if both values match. The
 * release and acquire ordering around these steps is what lets the reader detect a torn copy.
 */
#include "q7/q7_panel_framebuffer.h"

#include <atomic>
#include <cstring>
#include <endian.h>

namespace gp::q7 {
namespace {

constexpr size_t kWidthOffset = 4;
constexpr size_t kHeightOffset = 8;
constexpr size_t kSequenceOffset = 12;

// The header words are written by another process while we read: each is
// read and written as one aligned 32-bit atomic, stored little-endian.
uint32_t loadWord(const uint8_t* base, size_t offset, int order) {
    return le32toh(__atomic_load_n(reinterpret_cast<const uint32_t*>(base + offset), order));
}

void storeWord(uint8_t* base, size_t offset, uint32_t v, int order) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(base + offset), htole32(v), order);
}

bool sideOk(uint32_t v, uint32_t max) { return v >= kFramebufferMinSide && v <= max; }

}  // namespace

bool framebufferMagicOk(const uint8_t* base) { return std::memcmp(base, "FQ7_", 4) == 0; }

void plainPixelCopy(uint8_t* dst, const uint8_t* src, size_t bytes) { std::memcpy(dst, src, bytes); }

FrameCopy copyPanelFrame(const uint8_t* base, uint32_t& seqSeen, std::vector<uint8_t>& pixels, int& width,
                         int& height, PixelCopy copy) {
    for (size_t attempt = 0; attempt < kFramebufferCopyTries; ++attempt) {
        const uint32_t s = loadWord(base, kSequenceOffset, __ATOMIC_ACQUIRE);
        // A frame in progress also shows zero, so a retry that meets one ends here as NoNewFrame,
        // not Torn.
        if (s == 0 || s == seqSeen) return FrameCopy::NoNewFrame;
        const uint32_t h = loadWord(base, kHeightOffset, __ATOMIC_RELAXED);
        const uint32_t w = loadWord(base, kWidthOffset, __ATOMIC_RELAXED);
        // The largest accepted frame is 2048 * 1536 * 4 = 12,582,912 bytes, which with the 16-byte
        // header fills kFramebufferSize exactly, so this check keeps the copy inside the mapping.
        if (!sideOk(w, kFramebufferMaxWidth) || !sideOk(h, kFramebufferMaxHeight)) {
            // A size read during a write is not a verdict on the frame.
            if (loadWord(base, kSequenceOffset, __ATOMIC_ACQUIRE) != s) continue;
            return FrameCopy::BadSize;
        }
        const size_t bytes = static_cast<size_t>(w) * h * 4;
        pixels.resize(bytes);
        copy(pixels.data(), base + kFramebufferHeaderSize, bytes);
        // Keeps the pixel reads ahead of the second sequence load; acquire order on that load
        // itself would only hold back what follows it.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (loadWord(base, kSequenceOffset, __ATOMIC_RELAXED) == s) {
            seqSeen = s;
            width = static_cast<int>(w);
            height = static_cast<int>(h);
            return FrameCopy::Copied;
        }
    }
    return FrameCopy::Torn;
}

PanelFramebufferWriter::PanelFramebufferWriter(uint8_t* base) : base_(base) {
    // Continues from the sequence already in the buffer: a writer attaching after frame 7
    // publishes 8, which a reader that has seen 7 takes as new.
    seq_ = loadWord(base_, kSequenceOffset, __ATOMIC_ACQUIRE);
}

void PanelFramebufferWriter::init() { std::memcpy(base_, "FQ7_", 4); }

void PanelFramebufferWriter::beginFrame() {
    storeWord(base_, kSequenceOffset, 0, __ATOMIC_RELAXED);
    // Keeps the zero ahead of the size and pixel writes; otherwise a reader could copy new pixels
    // under the old sequence and accept them.
    std::atomic_thread_fence(std::memory_order_release);
}

void PanelFramebufferWriter::setSize(uint32_t width, uint32_t height) {
    storeWord(base_, kWidthOffset, width, __ATOMIC_RELAXED);
    storeWord(base_, kHeightOffset, height, __ATOMIC_RELAXED);
}

void PanelFramebufferWriter::endFrame() {
    if (++seq_ == 0) seq_ = 1;  // 0 means "no frame"
    storeWord(base_, kSequenceOffset, seq_, __ATOMIC_RELEASE);
}

bool PanelFramebufferWriter::publish(uint32_t width, uint32_t height, const uint8_t* bgra) {
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    // Refused before beginFrame(), so a frame already published stays readable.
    if (bytes > kFramebufferSize - kFramebufferHeaderSize) return false;
    beginFrame();
    setSize(width, height);
    std::memcpy(pixels(), bgra, bytes);
    endFrame();
    return true;
}

}  // namespace gp::q7

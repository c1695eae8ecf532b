#pragma once
// What a frame puts on the screen, as one hash: the draw lists' vertices,
// indices and commands, the display size and the clear colour. Two frames
// with the same fingerprint show the same pixels, unless a texture they draw
// changed its contents.
#include <cstdint>

struct ImDrawData;

uint64_t drawFingerprint(const ImDrawData& data, const float clearColor[4], int framebufferWidth,
                         int framebufferHeight);

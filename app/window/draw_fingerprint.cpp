/*
 * Reduces a built ImGui frame to one number that can be compared with an earlier frame's.
 * Frame-wide values go in first, then each draw list's buffers and commands, all through one
 * Hasher whose state carries over.
 */
#include "app/window/draw_fingerprint.h"

#include <imgui.h>

#include <functional>
#include <string_view>

namespace {

struct Hasher {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(const void* p, size_t n) {
        const uint64_t part = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(p), n));
        // The multiplication makes order count, which xor alone would not. std::hash may differ
        // between program runs, so compare results only within one.
        h = (h ^ part) * 0x100000001b3ull + n;
    }
    template <class T>
    void value(const T& v) {
        // Hashes raw bytes, so a type with padding could give equal values different hashes.
        add(&v, sizeof v);
    }
};

}  // namespace

uint64_t drawFingerprint(const ImDrawData& data, const float clearColor[4], int framebufferWidth,
                         int framebufferHeight) {
    Hasher h;
    h.add(clearColor, 4 * sizeof(float));
    h.value(framebufferWidth);
    h.value(framebufferHeight);
    h.value(data.DisplayPos);
    h.value(data.DisplaySize);
    h.value(data.FramebufferScale);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList* list = data.CmdLists[i];
        h.add(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        h.add(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            h.value(cmd.ClipRect);
            h.value(cmd.TextureId);
            h.value(cmd.VtxOffset);
            h.value(cmd.IdxOffset);
            h.value(cmd.ElemCount);
            h.value(cmd.UserCallback);
        }
    }
    return h.h;
}

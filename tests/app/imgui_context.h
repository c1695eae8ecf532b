#pragma once
// An ImGui context without a renderer backend for the scope, for renderer
// tests without a window. Declare it before the renderer it serves.
#include <imgui.h>

struct ScopedImGuiContext {
    ScopedImGuiContext() {
        ImGui::CreateContext();
        ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    }
    ~ScopedImGuiContext() { ImGui::DestroyContext(); }
    ScopedImGuiContext(const ScopedImGuiContext&) = delete;
    ScopedImGuiContext& operator=(const ScopedImGuiContext&) = delete;
};

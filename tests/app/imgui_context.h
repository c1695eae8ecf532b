#pragma once
// An ImGui context without a renderer backend for the scope, for renderer
// tests without a window. Declare it before the renderer it serves.
#include <imgui.h>

namespace gp::test {

// Every ImGui context a test makes: no ini file, as the program has none, so
// tests running side by side in one folder never share one.
inline ImGuiContext* createImGuiContext() {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    return context;
}

}  // namespace gp::test

struct ScopedImGuiContext {
    explicit ScopedImGuiContext(ImVec2 display = ImVec2(800, 600)) {
        gp::test::createImGuiContext();
        ImGui::GetIO().DisplaySize = display;
    }
    ~ScopedImGuiContext() { ImGui::DestroyContext(); }
    ScopedImGuiContext(const ScopedImGuiContext&) = delete;
    ScopedImGuiContext& operator=(const ScopedImGuiContext&) = delete;
};

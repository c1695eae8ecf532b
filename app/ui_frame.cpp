// The frame: supervision first, then one borderless full-window ImGui window
// holding, in the normal layout, the control column and beside it the
// readout area; in OBS mode, or in a window too narrow for both, the
// readout area alone inside the OBS gutter. The primary window also shows
// the update prompt. The keys: Ctrl+N opens another window, Ctrl+O switches
// OBS mode, Ctrl+G shows or hides the graph.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/readout/readout_layout.h"
#include "app/ui_renderer.h"
#include "app/window/window_title.h"

// ---- control column ----

// The normal layout's left column, 370 px, then a group in the right
// column (ended by render), whose margins to the window edges are measured
// for OBS mode. Laid out by hand rather than with ImGui's columns, which
// place a new or resized window's columns by the previous frame's width.
void UIRenderer::renderControlColumn() {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    Rgba bg = settings.background_color;
    bg.a = 1.0f;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toImVec4(visibleFill(bg, frameClearColour(settings))));
    ImGui::BeginChild("ModeButtons", ImVec2(kControlColumnWidth - spacing - ImGui::GetCursorPosX(), 0), true);
    renderModeButtonsColumn();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::SameLine(kControlColumnWidth + spacing);
    ImGui::BeginGroup();

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    Gutter g;
    if (measureGutter(cursor.x - vp->Pos.x, cursor.y - vp->Pos.y, avail.x, avail.y, vp->Size.x, vp->Size.y, g)) {
        geometry.obsGutter[0] = g.left;
        geometry.obsGutter[1] = g.top;
        geometry.obsGutter[2] = g.right;
        geometry.obsGutter[3] = g.bottom;
    }
}

// ---- keys ----

// Every key the overlay takes is here: Ctrl+O below, Ctrl+G (taken by
// update(), before the frame's readings), and Ctrl+N in render().
void UIRenderer::handleObsShortcut() {
    if (!io.KeyCtrl || !ImGui::IsKeyPressed(GLFW_KEY_O, false)) return;
    settings.obsMode = !settings.obsMode;
    geometry.obsStartPending = false;
    if (!window) return;
    WindowRect now;
    glfwGetWindowPos(window, &now.x, &now.y);
    glfwGetWindowSize(window, &now.w, &now.h);
    WindowRect next;
    if (!obsToggleOnWorkArea(settings.obsMode, obsFrame(), now, workAreaFor(now), geometry.obsToggle, next)) return;
    requestWindowRect(next);
}

void UIRenderer::handleGraphShortcut() {
    if (io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_G, true)) toggleGraph();
}

// ---- frame ----

void UIRenderer::render() {
    update();

    placeObsStart();
    // The whole frame follows the mode it starts in, even when Ctrl+O
    // switches it below.
    const bool obs = settings.obsMode;
    const float border = std::max(settings.measurement_border_thickness, settings.graph_border_thickness);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    int vars = 2;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    if (obs || settings.bg_transparent) {
        // In OBS mode the margin is the OBS gutter, so the readout lands
        // where the right column had it.
        const float p = obs ? obsGutterPx() : std::max(4.0f, std::round(border * 0.5f + 2.0f));
        // An OBS window drawn in to stay on the work area keeps the readout
        // in place with a margin as much smaller.
        const auto& shift = geometry.obsToggle.inset;
        const ImVec2 inset = obs ? ImVec2(float(shift.x), float(shift.y)) : ImVec2(0, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(p - inset.x, p - inset.y));
        ++vars;
    }
    // The frame loop clears to the opaque background colour, or to
    // transparent under the transparent look: a window background of that
    // colour on top changes no pixel, and blending it over the whole window
    // is most of a frame's cost in a software renderer.
    ImVec4 bg = toImVec4(settings.background_color);
    bg.w = 0.0f;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, bg);
    constexpr ImGuiWindowFlags kMainFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                                            ImGuiWindowFlags_NoBringToFrontOnFocus;
    static const std::string kMainTitle = baseWindowTitle();
    ImGui::Begin(kMainTitle.c_str(), nullptr, kMainFlags);
    ImGui::PopStyleVar(vars);

    // Ctrl+N: a new window with the next free instance id.
    if (io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_N, false)) launchInstance("");
    handleObsShortcut();

    // A window too narrow for the column and a legible readout drops the
    // column while it stays that narrow.
    const bool columnBefore = drawn.controlColumn;
    drawn.controlColumn = !obs && controlColumnFits(vp->Size.x);
    // OPEN METER comes into view: the ports the window left are asked again
    // at once.
    if (drawn.controlColumn && !columnBefore) askLeftPortsAgain();
    if (drawn.controlColumn) renderControlColumn();
    renderReadoutArea();
    if (drawn.controlColumn) ImGui::EndGroup();
    ImGui::End();
    ImGui::PopStyleColor();

    if (instanceId == 0) renderUpdatePrompt();
    // Button events no view took this frame are not kept for a later one.
    if (hooks.pointerButtons) hooks.pointerButtons(window);
}

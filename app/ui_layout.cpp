// The frame: supervision first, then one borderless full-window ImGui window
// holding the framed readout area. The control column, the PSU readouts and
// the graph join this layout with their own work.
#include "app/ui_renderer.h"

void UIRenderer::render() {
    update();

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    // The frame loop clears to the opaque background colour, or to
    // transparent under the transparent look: a window background of that
    // colour on top changes no pixel, and blending it over the whole window
    // is most of a frame's cost in a software renderer.
    ImVec4 bg = toImVec4(settings.background_color);
    bg.w = 0.0f;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, bg);
    constexpr ImGuiWindowFlags kMainFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoSavedSettings |
                                            ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##overlay", nullptr, kMainFlags);

    const ImVec2 area = ImGui::GetContentRegionAvail();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("##readout", area, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 p0 = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    if (settings.measurement_border_thickness > 0) {
        const float half = settings.measurement_border_thickness * 0.5f;
        ImGui::GetWindowDrawList()->AddRect(ImVec2(p0.x + half, p0.y + half),
                                            ImVec2(p0.x + size.x - half, p0.y + size.y - half),
                                            ImGui::ColorConvertFloat4ToU32(toImVec4(settings.measurement_border_color)), 0.0f, 0,
                                            settings.measurement_border_thickness);
    }
    renderMeasurementDisplay();
    ImGui::EndChild();
    ImGui::PopStyleColor();

    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}

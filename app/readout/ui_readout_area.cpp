// The readout area: the view the connected instrument calls for (the Q7
// meter's mirrored panel, multimeter, supply or power meter, or both
// split), each but the panel followed by the live graph, with draggable
// splitters between them.
#include <algorithm>
#include <functional>

#include "app/readout/readout_layout.h"
#include "app/ui_renderer.h"

namespace {

// The readouts draw inside the child's inner margin, clear of its frame.
constexpr ImGuiWindowFlags kChildFlags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding;

// The inner margin of a readout child framed `thickness` wide: the window's,
// or the border's width where that is more, so that what the child draws
// stays clear of its border at every thickness.
ImVec2 framedPadding(float thickness) {
    const ImVec2 p = ImGui::GetStyle().WindowPadding;
    return ImVec2(std::max(p.x, thickness), std::max(p.y, thickness));
}

// A readout child; its rounded border is drawn inside its rectangle, over
// its inner margin.
void beginFramedChild(const char* id, float height, float thickness) {
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, framedPadding(thickness));
    ImGui::BeginChild(id, ImVec2(0, height), false, kChildFlags);
}

void endFramedChild(const Rgba& border, float thickness) {
    if (thickness > 0) {
        const ImVec2 p0 = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        const float half = thickness * 0.5f;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The child's own clip rectangle stops short of its sides.
        dl->PushClipRect(p0, ImVec2(p0.x + size.x, p0.y + size.y));
        // Rounded so that the stroke's outer edge follows the background's
        // 8 px corners, which would otherwise show outside it.
        dl->AddRect(ImVec2(p0.x + half, p0.y + half), ImVec2(p0.x + size.x - half, p0.y + size.y - half),
                    ImGui::ColorConvertFloat4ToU32(toImVec4(border)), std::max(0.0f, 8.0f - half), 0, thickness);
        dl->PopClipRect();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
}

}  // namespace

bool UIRenderer::splitter(const char* id) {
    const bool look = settings.bg_transparent || settings.obsMode;
    ImGui::Spacing();
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Button, look ? ImVec4(0, 0, 0, 0) : ImVec4(0, 0, 0, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, look ? ImVec4(1, 0.6f, 0, 0.25f) : ImVec4(0.2f, 0.2f, 0.2f, 0.7f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, look ? ImVec4(1, 0.6f, 0, 0.4f) : ImVec4(0.3f, 0.3f, 0.3f, 0.9f));
    ImGui::Button(id, ImVec2(-1, kSplitterHeight));
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    const bool dragging = ImGui::IsItemActive();
    ImGui::PopStyleColor(3);
    ImGui::Spacing();
    ImGui::Spacing();
    return dragging;
}

void UIRenderer::renderMeasurementChild(float height, float sizing) {
    beginFramedChild("Measurement", height, settings.measurement_border_thickness);
    renderMeasurementDisplay(height - sizing);
    endFramedChild(settings.measurement_border_color, settings.measurement_border_thickness);
}

void UIRenderer::renderPsuChild(float height, float sizing, DeviceType type) {
    beginFramedChild("PSUReadout", height, settings.measurement_border_thickness);
    renderPSUReadouts(type, height - sizing);
    endFramedChild(settings.psu_border_color, settings.measurement_border_thickness);
}

Rgba UIRenderer::readoutChildBg() const {
    Rgba c = settings.background_color;
    c.a = settings.bg_transparent ? settings.bg_opacity : 1.0f;
    return c;
}

Rgba UIRenderer::graphChildBg() const { return settings.bg_transparent ? Rgba{0, 0, 0, 0} : readoutChildBg(); }

void UIRenderer::renderGraphChild(float height) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toImVec4(visibleFill(graphChildBg(), frameClearColour(settings))));
    beginFramedChild("Graph", height, settings.graph_border_thickness);
    renderGraphDisplay();
    endFramedChild(settings.graph_border_color, settings.graph_border_thickness);
    ImGui::PopStyleColor();
}

void UIRenderer::renderReadoutArea() {
    const float H = ImGui::GetContentRegionAvail().y;
    const float areaWidth = ImGui::GetContentRegionAvail().x;
    // While the window reconnects to its instrument, that instrument's view.
    const DeviceType type = shownDeviceType(viewHold());
    const SourceRow& q7 = source(SourceKind::Q7);
    const WorkerStatus q7Status = q7.status();
    ViewInputs in;
    in.q7Active = q7.running() && (q7Status == WorkerStatus::Connected || q7Status == WorkerStatus::Busy) &&
                  q7.selected();
    in.deviceType = type;
    in.psuSectionVisible = settings.psu_section_visible;
    in.dmmSectionVisible = settings.dmm_section_visible;
    drawn.view = chooseReadoutView(in);
    drawn.texts.clear();

    // Backgrounds that equal what lies beneath them are not drawn: in the
    // opaque look the children's equal the cleared window.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toImVec4(visibleFill(readoutChildBg(), frameClearColour(settings))));

    const float dy = ImGui::GetIO().MouseDelta.y;
    // A readout child's full height: its texts' and its margins, at their
    // configured sizes (no width narrowing them) or at the sizes the widest
    // window without the control column leaves them, while this window has
    // none (OBS mode aside, which has no widest).
    const ImVec2 readoutPadding = framedPadding(settings.measurement_border_thickness);
    const float margins = 2 * readoutPadding.y;
    const float innerWidth = areaWidth - 2 * readoutPadding.x;
    constexpr float kUnnarrowed = 1e6f;
    const bool narrow = !drawn.controlColumn && !settings.obsMode;
    const float widestNarrow =
        innerWidth + (kControlColumnWidth + kMinReadoutWidth - 1) - ImGui::GetMainViewport()->Size.x;
    auto alone = [&](const std::function<float(float)>& fullAt) {
        return narrow ? fullAt(std::max(innerWidth, widestNarrow)) + margins : kNoFullHeight;
    };
    auto dmmFull = [&](float w) { return dmmReadoutFullHeight(w); };
    auto psuFull = [&](float w) { return psuReadoutFullHeight(type, w); };
    // The child height the reading's texts use at this width: beside the
    // graph it takes no more.
    auto uses = [&](const std::function<std::vector<float>(float)>& sizes) -> TextsUse {
        return [&margins, sizes](float x) { return heightTextsUse([&](float h) { return sizes(h - margins); }, x); };
    };
    auto dmmUses = [&] { return uses(dmmReadoutSizes(innerWidth)); };
    auto psuUses = [&] { return uses(psuReadoutSizes(type, innerWidth)); };
    auto usable = [&](const TextsUse& use, float fullHeight) {
        return settings.show_graph ? use(fullHeight) : kNoFullHeight;
    };
    // The graph child's frame is the area's width less the child's margins.
    const bool graphFits = drawn.view == ReadoutView::Q7Panel || !settings.show_graph ||
                           graphFitsWidth(areaWidth - 2 * framedPadding(settings.graph_border_thickness).x);
    switch (drawn.view) {
        case ReadoutView::Q7Panel:
            renderQ7Child();
            break;
        case ReadoutView::Dmm: {
            const ViewHeights v =
                dmmViewHeights(H, settings.split_ratio, settings.show_graph, graphFits, dmmFull(kUnnarrowed) + margins,
                               alone(dmmFull), usable(dmmUses(), dmmFull(kUnnarrowed) + margins));
            renderMeasurementChild(v.measurement, v.measurementSizing);
            if (v.graph > 0) {
                if (splitter("##splitter")) settings.split_ratio = dragSplitRatio(settings.split_ratio, dy, H);
                renderGraphChild(v.graph);
            }
            break;
        }
        case ReadoutView::Psu: {
            const ViewHeights v =
                psuViewHeights(H, settings.split_ratio, settings.show_graph, graphFits, psuFull(kUnnarrowed) + margins,
                               alone(psuFull), usable(psuUses(), psuFull(kUnnarrowed) + margins));
            renderPsuChild(v.psu, v.psuSizing, type);
            if (v.graph > 0) {
                if (splitter("##splitter")) settings.split_ratio = dragSplitRatio(settings.split_ratio, dy, H);
                renderGraphChild(v.graph);
            }
            break;
        }
        case ReadoutView::PsuDmmSplit: {
            const ViewHeights v = splitViewHeights(H, settings.split_ratio, settings.psu_dmm_split, settings.show_graph,
                                                   graphFits, alone(psuFull), alone(dmmFull), psuUses(), dmmUses());
            // A section of height 0 is left out, and the splitter with it.
            auto section = [&](bool psu) {
                if (psu && v.psu > 0) renderPsuChild(v.psu, v.psuSizing, type);
                if (!psu && v.measurement > 0) renderMeasurementChild(v.measurement, v.measurementSizing);
            };
            section(settings.psu_on_top);
            if (v.psu > 0 && v.measurement > 0 && splitter("##psu_dmm_split"))
                settings.psu_dmm_split = dragPsuDmmSplit(settings.psu_dmm_split, dy, H, settings.psu_on_top);
            section(!settings.psu_on_top);
            if (v.graph > 0) {
                if (splitter("##graph_split")) settings.split_ratio = dragSplitRatio(settings.split_ratio, dy, H);
                renderGraphChild(v.graph);
            }
            break;
        }
    }
    ImGui::PopStyleColor();
}

// The frame: supervision first, then one borderless full-window ImGui window
// holding the readout area: the view the connected instrument calls for
// (the Q7 meter's mirrored panel, multimeter, supply or power meter, or both
// split), each but the panel followed by the live graph, with draggable
// splitters between them; beside it, in the normal layout, the control
// column. In OBS mode the readout area is alone, inside
// the OBS gutter, and so it is in a window too narrow for both. Ctrl+N opens another window, Ctrl+O switches the mode; the
// primary window also shows the update prompt.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/readout/frame_layout.h"
#include "app/ui_renderer.h"
#include "app/window/window_title.h"

namespace {

// The readouts draw inside the child's inner margin, clear of its frame.
constexpr ImGuiWindowFlags kChildFlags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding;

// A readout child; its rounded border is drawn inside its rectangle, over
// what the child drew.
void beginFramedChild(const char* id, float height) {
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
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
    ImGui::PopStyleVar(2);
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
    beginFramedChild("Measurement", height);
    renderMeasurementDisplay(std::max(0.0f, height - sizing));
    endFramedChild(settings.measurement_border_color, settings.measurement_border_thickness);
}

void UIRenderer::renderPsuChild(float height, float sizing, DeviceType type) {
    beginFramedChild("PSUReadout", height);
    renderPSUReadouts(type, std::max(0.0f, height - sizing));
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
    beginFramedChild("Graph", height);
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
    drawnView = chooseReadoutView(in);
    drawnTexts.clear();

    // Backgrounds that equal what lies beneath them are not drawn: in the
    // opaque look the children's equal the cleared window.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toImVec4(visibleFill(readoutChildBg(), frameClearColour(settings))));

    const float dy = ImGui::GetIO().MouseDelta.y;
    // A readout child's full height: its texts' and its margins.
    const float margins = 2 * ImGui::GetStyle().WindowPadding.y;
    // The graph child's frame is the area's width less the child's margins.
    const bool graphFits = drawnView == ReadoutView::Q7Panel || !settings.show_graph ||
                           graphFitsWidth(areaWidth - 2 * ImGui::GetStyle().WindowPadding.x);
    switch (drawnView) {
        case ReadoutView::Q7Panel:
            renderQ7Child();
            break;
        case ReadoutView::Dmm: {
            const ViewHeights v = dmmViewHeights(H, settings.split_ratio, settings.show_graph, graphFits,
                                                 dmmReadoutFullHeight() + margins);
            renderMeasurementChild(v.measurement, v.measurementSizing);
            if (v.graph > 0) {
                if (splitter("##splitter")) settings.split_ratio = dragSplitRatio(settings.split_ratio, dy, H);
                renderGraphChild(v.graph);
            }
            break;
        }
        case ReadoutView::Psu: {
            const ViewHeights v = psuViewHeights(H, settings.split_ratio, settings.show_graph, graphFits,
                                                 psuReadoutFullHeight(type) + margins);
            renderPsuChild(v.psu, v.psuSizing, type);
            if (v.graph > 0) {
                if (splitter("##splitter")) settings.split_ratio = dragSplitRatio(settings.split_ratio, dy, H);
                renderGraphChild(v.graph);
            }
            break;
        }
        case ReadoutView::PsuDmmSplit: {
            const ViewHeights v =
                splitViewHeights(H, settings.split_ratio, settings.psu_dmm_split, settings.show_graph, graphFits);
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
        obsGutter[0] = g.left;
        obsGutter[1] = g.top;
        obsGutter[2] = g.right;
        obsGutter[3] = g.bottom;
    }
}

MonitorLayout UIRenderer::monitorLayoutNow() const {
    return hooks.monitorLayout ? hooks.monitorLayout(window) : MonitorLayout{};
}

WindowRect UIRenderer::workAreaFor(const WindowRect& r) const { return workAreaOf(monitorLayoutNow(), &r); }

void UIRenderer::requestWindowRect(const WindowRect& r) {
    saveWindowState(r.x, r.y, r.w, r.h);
    pendingWidth = r.w;
    pendingHeight = r.h;
    pendingMove = true;
    pendingX = r.x;
    pendingY = r.y;
}

void UIRenderer::handleObsShortcut() {
    if (!io.KeyCtrl || !ImGui::IsKeyPressed(GLFW_KEY_O, false)) return;
    settings.obsMode = !settings.obsMode;
    obsStartPending = false;
    if (!window) return;
    WindowRect now;
    glfwGetWindowPos(window, &now.x, &now.y);
    glfwGetWindowSize(window, &now.w, &now.h);
    WindowRect next;
    if (!obsToggleOnWorkArea(settings.obsMode, obsFrame(), now, workAreaFor(now), obsToggle, next)) return;
    requestWindowRect(next);
}

void UIRenderer::placeObsStart() {
    if (!obsStartPending || !window) return;
    obsStartPending = false;
    if (!settings.obsMode) return;
    // The margins Ctrl+O would have measured in the normal layout, which
    // this start never drew: the column spacing on the left, the window
    // padding elsewhere.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float measured[4] = {style.ItemSpacing.x, style.WindowPadding.y, style.WindowPadding.x,
                               style.WindowPadding.y};
    const ObsFrame frame = obsFrameOf(measured, obsGutterPx());
    WindowRect next;
    if (obsToggleOnWorkArea(true, frame, obsStartNormal, workAreaFor(obsStartNormal), obsToggle, next))
        requestWindowRect(next);
}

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
        const ImVec2 inset = obs ? ImVec2(float(obsToggle.inset.x), float(obsToggle.inset.y)) : ImVec2(0, 0);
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
    const bool columnBefore = drawnControlColumn;
    drawnControlColumn = !obs && controlColumnFits(vp->Size.x);
    // OPEN METER comes into view: the ports a waiting window left are asked
    // again at once.
    if (drawnControlColumn && !columnBefore) askLeftPortsAgain();
    if (drawnControlColumn) renderControlColumn();
    renderReadoutArea();
    if (drawnControlColumn) ImGui::EndGroup();
    ImGui::End();
    ImGui::PopStyleColor();

    if (instanceId == 0) renderUpdatePrompt();
    // Button events no view took this frame are not kept for a later one.
    if (hooks.pointerButtons) hooks.pointerButtons(window);
}

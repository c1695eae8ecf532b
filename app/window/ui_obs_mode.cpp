// OBS mode's geometry on the renderer: the gutter and the conversions
// between the right column and the OBS window, the window rectangle a
// switch asks the frame loop for, and the placing of a window that starts
// in OBS mode. The conversions read stored values only.
#include "app/ui_renderer.h"

float UIRenderer::obsGutterPx() const {
    return obsGutterPxFor(settings.measurement_border_thickness, settings.graph_border_thickness);
}

ObsFrame UIRenderer::obsFrame() const { return obsFrameOf(geometry.obsGutter, obsGutterPx()); }

namespace {

void rectInto(const WindowRect& r, int& x, int& y, int& w, int& h) {
    x = r.x;
    y = r.y;
    w = r.w;
    h = r.h;
}

}  // namespace

void UIRenderer::col1ToObsRect(int x, int y, int w, int h, int& ox, int& oy, int& ow, int& oh) const {
    rectInto(col1ToObs(obsFrame(), {x, y, w, h}), ox, oy, ow, oh);
}

void UIRenderer::obsToCol1Rect(int x, int y, int w, int h, int& cx, int& cy, int& cw, int& ch) const {
    rectInto(obsToCol1(obsFrame(), {x, y, w, h}), cx, cy, cw, ch);
}

MonitorLayout UIRenderer::monitorLayoutNow() const {
    return hooks.monitorLayout ? hooks.monitorLayout(window) : MonitorLayout{};
}

WindowRect UIRenderer::workAreaFor(const WindowRect& r) const { return workAreaOf(monitorLayoutNow(), &r); }

void UIRenderer::requestWindowRect(const WindowRect& r) {
    saveWindowState(r.x, r.y, r.w, r.h);
    geometry.pendingWidth = r.w;
    geometry.pendingHeight = r.h;
    geometry.pendingMove = true;
    geometry.pendingX = r.x;
    geometry.pendingY = r.y;
}

void UIRenderer::placeObsStart() {
    if (!geometry.obsStartPending || !window) return;
    geometry.obsStartPending = false;
    if (!settings.obsMode) return;
    // The margins Ctrl+O would have measured in the normal layout, which
    // this start never drew: the column spacing on the left, the window
    // padding elsewhere.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float measured[4] = {style.ItemSpacing.x, style.WindowPadding.y, style.WindowPadding.x,
                               style.WindowPadding.y};
    const ObsFrame frame = obsFrameOf(measured, obsGutterPx());
    WindowRect next;
    const WindowRect& normal = geometry.obsStartNormal;
    if (obsToggleOnWorkArea(true, frame, normal, workAreaFor(normal), geometry.obsToggle, next))
        requestWindowRect(next);
}

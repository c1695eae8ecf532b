#include "app/panel_view.h"

#include <algorithm>
#include <cmath>

#include "q7/q7_pipe_frames.h"

PanelFit fitPanel(ImVec2 origin, ImVec2 avail, int pictureWidth, int pictureHeight) {
    PanelFit f;
    if (pictureWidth <= 0 || pictureHeight <= 0 || avail.x <= 8 || avail.y <= 8) return f;
    const float w = static_cast<float>(pictureWidth), h = static_cast<float>(pictureHeight);
    f.drawn = true;
    f.scale = std::min(avail.x / w, avail.y / h);
    f.width = std::floor(w * f.scale);
    f.height = std::floor(h * f.scale);
    f.x0 = std::floor(origin.x + (avail.x - f.width) * 0.5f);
    f.y0 = std::floor(origin.y + (avail.y - f.height) * 0.5f);
    return f;
}

std::optional<PanelMouse> panelMouseAction(const PanelFit& fit, const PanelPointer& pointer, ImVec2& last) {
    const ImVec2 m = pointer.pos;
    const bool over = fit.drawn && m.x >= fit.x0 && m.x < fit.x0 + fit.width && m.y >= fit.y0 &&
                      m.y < fit.y0 + fit.height && pointer.hovered;
    if (!over) return std::nullopt;
    PanelMouse a;
    a.x = static_cast<int>((m.x - fit.x0) / fit.scale);
    a.y = static_cast<int>((m.y - fit.y0) / fit.scale);
    using gp::q7::MouseKind;
    const bool moved = m.x != last.x || m.y != last.y;
    last = m;
    if (pointer.pressed) {
        a.kind = static_cast<int>(MouseKind::Down);
    } else if (pointer.released) {
        a.kind = static_cast<int>(MouseKind::Up);
    } else if (moved) {
        a.kind = static_cast<int>(MouseKind::Move);
    } else {
        return std::nullopt;
    }
    return a;
}

int64_t panelOwnerToken(const GLFWwindow* window) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(window));
}

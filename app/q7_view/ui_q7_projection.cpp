// The Q7 meter's own panel, mirrored from the panel host: the device
// picture until the first frame (with the reason when the host cannot
// start), then each new frame uploaded into the same
// texture, drawn fitted and centred on black; mouse actions over it go back
// to the panel in its own pixels. A mirrored frame that no live host stands
// behind (the host ended and is being started again, or it does not take
// what it is sent) is drawn dimmed under a line that says so, never as if it
// were live, and takes no clicks; so is one that would get clicks too late
// to apply them (it is behind with what it is sent, or this thread was
// held up). UI thread only; every
// bridge call takes the bridge's lock, and a start can hold this thread
// while the host comes up.
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "app/ui_renderer.h"
#include "common/log.h"
#include "q7/q7_pipe_frames.h"

namespace {

constexpr ImU32 kTextColour = IM_COL32(200, 200, 200, 255);
constexpr ImU32 kTextBoxColour = IM_COL32(0, 0, 0, 200);
constexpr ImU32 kStaleTint = IM_COL32(70, 70, 70, 255);
constexpr const char* kRestartingText = "Q7 panel restarting...";
constexpr const char* kNotRespondingText = "Q7 panel not responding";
constexpr const char* kBusyText = "Q7 panel busy, clicks not taken";
constexpr const char* kNotTakenText = "Click not taken";
// How long the view shows that a click was dropped on its way.
constexpr double kNotTakenShownS = 0.8;

// Whether the current window is the one the pointer would hover at `p`, as
// ImGui finds it: the topmost window there (in last frame's order), unless a
// modal or a popup of another window holds the pointer.
bool currentWindowTakesPointerAt(ImVec2 p) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* self = g.CurrentWindow;
    if (g.NavWindow && g.NavWindow->RootWindow && g.NavWindow->RootWindow->WasActive &&
        g.NavWindow->RootWindow != self->RootWindow &&
        (g.NavWindow->RootWindow->Flags & (ImGuiWindowFlags_Modal | ImGuiWindowFlags_Popup)))
        return false;
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        const ImGuiWindow* w = g.Windows[i];
        if (!w->WasActive || w->Hidden || (w->Flags & ImGuiWindowFlags_NoMouseInputs)) continue;
        if (w->OuterRectClipped.Contains(p)) return w == self;
    }
    return false;
}

}  // namespace

void UIRenderer::renderQ7Child() {
    // No background of its own: the projection fills the whole child black.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("Q7Projection", ImVec2(0, 0), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    renderQ7Projection();
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

void UIRenderer::renderQ7Projection() {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + avail.x, p.y + avail.y), IM_COL32(0, 0, 0, 255));

    auto ready = [this] { return hooks.q7HostReady && hooks.q7HostReady(); };
    // The left button's presses and releases since the last frame, where
    // each happened.
    const std::vector<PointerButton> buttons = hooks.pointerButtons ? hooks.pointerButtons(window) : std::vector<PointerButton>{};
    if (window && !ready() && hooks.q7HostStart) hooks.q7HostStart(panelOwnerToken(window));

    int w = 0, h = 0;
    if (hooks.q7HostFrame && hooks.q7HostFrame(q7View.frame, w, h)) {
        uploadPanelFrame(deviceImage, q7View.frame.data(), w, h, hooks.textures);
        textureChanged = true;
        q7View.mirrored = true;
        q7View.live = true;
    }
    // The frame copy finds a host that has ended; the frames of the next
    // one are live again. One that does not respond is live again once it
    // takes what it is sent.
    if (!ready()) q7View.live = false;
    const bool responding = !hooks.q7HostResponding || hooks.q7HostResponding();
    if (!ready()) q7View.mouse.pressSent = false;
    const bool stale = q7View.mirrored && (!q7View.live || !responding);
    // Input that waited behind a stall of this thread (a gap between two
    // frames longer than input may wait) is dropped like input the host
    // would get late, and the view says so for as long again.
    const int64_t frameGapMs = static_cast<int64_t>(io.DeltaTime * 1000.0f);
    if (frameGapMs > gp::q7::kStaleInputMs)
        q7View.inputHeldUntil = ImGui::GetTime() + static_cast<double>(gp::q7::kStaleInputMs) / 1000.0;
    const bool inputHeld = ImGui::GetTime() < q7View.inputHeldUntil;
    // A click dropped on its way (by this view, the bridge, the host or the
    // worker) is shown for a moment, over the busy mark: it says what became
    // of the click. The view's own come from the frame before, whose mark
    // may have been drawn in that frame alone: a press read while the mark
    // first showed was made on a live-looking panel.
    const uint64_t notTaken = (hooks.q7HostClicksNotTaken ? hooks.q7HostClicksNotTaken() : 0) +
                              q7View.mouse.pressesNotTaken + q7View.mouse.releasesNotTaken;
    if (notTaken != q7View.notTakenSeen) {
        q7View.notTakenSeen = notTaken;
        q7View.notTakenUntil = ImGui::GetTime() + kNotTakenShownS;
    }
    const bool hostBusy = inputHeld || (hooks.q7HostTakesInput && !hooks.q7HostTakesInput());
    const bool clickLost = ImGui::GetTime() < q7View.notTakenUntil;
    const bool busy = ready() && !stale && (hostBusy || clickLost);
    const char* markText = stale  ? (q7View.live ? kNotRespondingText : kRestartingText)
                           : busy ? (clickLost ? kNotTakenText : kBusyText)
                                  : nullptr;

    const PanelFit fit =
        deviceImage.id != 0 ? fitPanel(p, avail, deviceImage.width, deviceImage.height) : PanelFit{};
    drawn.q7Area = ImVec4(p.x, p.y, avail.x, avail.y);
    drawn.q7Fit = fit;
    // A host that cannot start is said in the view itself, over the device
    // picture or in place of the waiting text.
    const std::string problem = !ready() && hooks.q7HostProblem ? hooks.q7HostProblem() : std::string();
    const std::string problemText = problem.empty() ? std::string() : problem + " (see the error log)";
    const ImVec2 textAt(p.x + 12, p.y + 12);
    if (fit.drawn) {
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(deviceImage.id)), ImVec2(fit.x0, fit.y0),
                     ImVec2(fit.x0 + fit.width, fit.y0 + fit.height), ImVec2(0, 0), ImVec2(1, 1),
                     markText ? kStaleTint : IM_COL32(255, 255, 255, 255));
        if (markText) {
            drawn.q7Text = markText;
            const ImVec2 size = ImGui::CalcTextSize(markText);
            const ImVec2 at(std::floor(fit.x0 + (fit.width - size.x) * 0.5f),
                            std::floor(fit.y0 + (fit.height - size.y) * 0.5f));
            dl->AddRectFilled(ImVec2(at.x - 12, at.y - 8), ImVec2(at.x + size.x + 12, at.y + size.y + 8),
                              IM_COL32(0, 0, 0, 255), 4.0f);
            dl->AddText(at, IM_COL32(255, 255, 255, 255), markText);
        } else {
            drawn.q7Text = problemText;
            if (!drawn.q7Text.empty()) {
                const ImVec2 size = ImGui::CalcTextSize(drawn.q7Text.c_str());
                dl->AddRectFilled(ImVec2(textAt.x - 6, textAt.y - 4),
                                  ImVec2(textAt.x + size.x + 6, textAt.y + size.y + 4), kTextBoxColour, 4.0f);
                dl->AddText(textAt, kTextColour, drawn.q7Text.c_str());
            }
        }
        // A marked panel takes no clicks, nor does one that showed marked
        // when they were made (the last frame's mark); the release of a
        // press it got still goes, stamped with when it was made, so the
        // host applies it or cancels the press.
        const char* shownMark = markText ? markText : q7View.shownMark;
        PanelPointer pointer;
        pointer.pos = io.MousePos;
        pointer.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        pointer.nowNs = gp::q7::pipeClockNs();
        for (const PointerButton& b : buttons)
            pointer.buttons.push_back({b.down, b.pos, b.madeNs, currentWindowTakesPointerAt(b.pos)});
        const PanelMouseTrack before = q7View.mouse;
        for (const PanelMouse& a : panelMouseActions(fit, pointer, q7View.mouse, shownMark == nullptr))
            if (hooks.q7HostMouse) hooks.q7HostMouse(a.x, a.y, a.kind, (pointer.nowNs - a.madeNs) / 1'000'000);
        // A click the view did not take is logged as the bridge and the host
        // log theirs.
        if (q7View.mouse.pressesNotTaken != before.pressesNotTaken)
            gp::log::statusLimited("view click not taken",
                                   std::string("[Q7GUI] click not taken: the view showed \"") + shownMark + "\"");
        if (q7View.mouse.releasesNotTaken != before.releasesNotTaken)
            gp::log::statusLimited("view release not taken",
                                   "[Q7GUI] click not taken: its release came late or was read late");
    } else {
        drawn.q7Text = markText              ? std::string(markText)
                       : !problemText.empty() ? problemText
                       : ready()              ? "Waiting for Q7 screen..."
                                              : "ShowQ7GUI host starting...";
        dl->AddText(textAt, kTextColour, drawn.q7Text.c_str());
    }
    q7View.shownMark = fit.drawn ? markText : nullptr;
    ImGui::Dummy(avail);
}

// The update prompt of the primary window: a modal over the readout area
// while the update module has published a newer release that was not
// dismissed in this run. The version and the address come from the server:
// the version is printed as text, and only an https address is opened.
#include <chrono>
#include <future>

#include "app/update/browser_launcher.h"
#include "app/readout/readout_layout.h"
#include "app/ui_renderer.h"
#include "app/update/update_prompt.h"
#include "app/window/window_title.h"
#include "common/log.h"
#include "instances/lumenrook_manifest.h"

namespace {

// Shared by both buttons, the note's wrap width and the address field, so they line up.
constexpr float kPromptButtonWidth = 480.0f;

}  // namespace

std::string updatePromptTarget(const std::string& releaseUrl, const std::string& downloadsPage) {
    if (lumenrook::download_url_publishable(releaseUrl)) return releaseUrl;
    if (lumenrook::download_url_publishable(downloadsPage)) return downloadsPage;
    return {};
}

// Runs once per frame and keeps its state between frames in ImGui's popup stack,
// dismissedUpdateVersion and updatePromptState. A finished request is collected only while the
// popup is drawn, so one that ends after a dismissal waits until the prompt shows again.
void UIRenderer::renderUpdatePrompt() {
    std::string version, url;
    const bool available = hooks.updateAvailable && hooks.updateAvailable(version, url);
    // Only the dismissed version is held back; a different one opens the prompt again.
    if (available && version != dismissedUpdateVersion) ImGui::OpenPopup("UpdateAvailable");
    if (!ImGui::IsPopupOpen("UpdateAvailable")) {
        drawn.updatePrompt = false;
        return;
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Centres the popup in the room right of the control column: with a column of 300 in a
    // viewport 1300 wide, the centre is 300 + 1000 / 2 = 800.
    const float o = drawn.controlColumn ? kControlColumnWidth : 0.0f;
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + o + (vp->Size.x - o) * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Its first line is its title.
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar;
    // EndPopup may be called only when this returned true, hence the bare return below.
    drawn.updatePrompt = ImGui::BeginPopupModal("UpdateAvailable", nullptr, kFlags);
    if (!drawn.updatePrompt) return;
    // This leaves before the font is pushed, so it has only the popup to end.
    if (!available) {  // withdrawn meanwhile
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    if (fonts.largeUiFont) ImGui::PushFont(fonts.largeUiFont);
    // Recording the version matters as much as closing: without it the next frame would open the
    // popup again. The rest of the frame is still drawn after a dismissal, so PopFont and EndPopup
    // are reached.
    auto dismiss = [&] {
        dismissedUpdateVersion = version;
        ImGui::CloseCurrentPopup();
    };

    ImGui::TextColored(ImVec4(0.35f, 0.85f, 0.45f, 1.0f), "Update available");
    ImGui::Spacing();
    ImGui::Text("A newer release is ready: v%s", version.c_str());
    ImGui::Text("You are on v%s.", kVersionText);
    ImGui::Spacing();
    // True on a change in either direction, so clearing the box is saved and passed on too; only
    // ticking it dismisses the prompt.
    if (ImGui::Checkbox("Don't check for updates", &settings.checkUpdatesDisabled)) {
        saveConfig();
        if (hooks.setCheckUpdatesDisabled) hooks.setCheckUpdatesDisabled(settings.checkUpdatesDisabled);
        if (settings.checkUpdatesDisabled) dismiss();
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Stops checking the server for new versions. Kept in ~/.gaugepost.conf, which a reinstall "
                          "or an uninstall leaves in place: set check_updates_disabled=0 there to be asked again.");
    }
    ImGui::Spacing();
    UpdatePromptState& st = updatePromptState;
    // The zero wait polls without holding up the frame. get() leaves the future invalid, which
    // enables the button again; a success clears the failed address, a failure keeps it for the
    // note below.
    if (st.opening.valid() && st.opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        st.failedTarget = st.opening.get() ? std::string() : st.openingTarget;
    }
    const bool opening = st.opening.valid();
    ImGui::BeginDisabled(opening);
    const bool download = ImGui::Button("Download installer", ImVec2(kPromptButtonWidth, 0));
    ImGui::EndDisabled();
    noteColumnItem("Download installer");
    if (download && !opening && urlOpener) {
        const std::string target = updatePromptTarget(url, hooks.downloadsPage);
        if (!target.empty()) {
            // The opener may wait for the browser: the frames go on meanwhile.
            st.openingTarget = target;
            // The task owns a copy of the address but borrows the opener, so urlOpener must
            // outlive it. The future held here is invalid at this point; assigning over one still
            // running would block the UI thread until that task ended.
            st.opening = std::async(std::launch::async,
                                    [opener = urlOpener.get(), target] { return opener->openURL(target); });
        } else {
            gp::log::status("Update prompt: no https download address to open");
        }
    }
    drawn.updatePromptNote.clear();
    // The note stays up during a retry and goes only once a request succeeds.
    if (!st.failedTarget.empty()) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kPromptButtonWidth);
        ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.2f, 1.0f), "%s", kNoBrowserNote);
        ImGui::PopTextWrapPos();
        // Selectable, so that it can be copied into a browser by hand.
        ImGui::SetNextItemWidth(kPromptButtonWidth);
        // The extra byte is the string's terminating null; the read-only flag keeps ImGui from
        // writing into the string's storage.
        ImGui::InputText("##DownloadAddress", st.failedTarget.data(), st.failedTarget.size() + 1,
                         ImGuiInputTextFlags_ReadOnly);
        drawn.updatePromptNote = kNoBrowserNote;
    }
    ImGui::Spacing();
    if (ImGui::Button("Dismiss", ImVec2(kPromptButtonWidth, 0))) dismiss();
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) dismiss();

    if (fonts.largeUiFont) ImGui::PopFont();
    ImGui::EndPopup();
}

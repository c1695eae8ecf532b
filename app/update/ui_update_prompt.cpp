// The update prompt of the primary window: a modal over the readout area
// while the update module has published a newer release that was not
// dismissed in this run. The version and the address come from the server:
// the version is printed as text, and only an https address is opened.
#include "app/update/browser_launcher.h"
#include "app/readout/readout_layout.h"
#include "app/ui_renderer.h"
#include "app/update/update_prompt.h"
#include "app/window/window_title.h"
#include "common/log.h"
#include "instances/lumenrook_manifest.h"

namespace {

constexpr float kPromptButtonWidth = 480.0f;

}  // namespace

std::string updatePromptTarget(const std::string& releaseUrl, const std::string& downloadsPage) {
    if (lumenrook::download_url_publishable(releaseUrl)) return releaseUrl;
    if (lumenrook::download_url_publishable(downloadsPage)) return downloadsPage;
    return {};
}

void UIRenderer::renderUpdatePrompt() {
    std::string version, url;
    const bool available = hooks.updateAvailable && hooks.updateAvailable(version, url);
    if (available && version != dismissedUpdateVersion) ImGui::OpenPopup("UpdateAvailable");
    if (!ImGui::IsPopupOpen("UpdateAvailable")) {
        drawn.updatePrompt = false;
        return;
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float o = drawn.controlColumn ? kControlColumnWidth : 0.0f;
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + o + (vp->Size.x - o) * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
    drawn.updatePrompt = ImGui::BeginPopupModal("UpdateAvailable", nullptr, kFlags);
    if (!drawn.updatePrompt) return;
    if (!available) {  // withdrawn meanwhile
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    if (fonts.largeUiFont) ImGui::PushFont(fonts.largeUiFont);
    auto dismiss = [&] {
        dismissedUpdateVersion = version;
        ImGui::CloseCurrentPopup();
    };

    ImGui::TextColored(ImVec4(0.35f, 0.85f, 0.45f, 1.0f), "Update available");
    ImGui::Spacing();
    ImGui::Text("A newer release is ready: v%s", version.c_str());
    ImGui::Text("You are on v%s.", kVersionText);
    ImGui::Spacing();
    if (ImGui::Checkbox("Don't check for updates", &settings.checkUpdatesDisabled)) {
        saveConfig();
        if (hooks.setCheckUpdatesDisabled) hooks.setCheckUpdatesDisabled(settings.checkUpdatesDisabled);
        if (settings.checkUpdatesDisabled) dismiss();
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Stops checking the server for new versions. A fresh install clears this so you are "
                          "asked again.");
    }
    ImGui::Spacing();
    if (ImGui::Button("Download installer", ImVec2(kPromptButtonWidth, 0)) && urlOpener) {
        const std::string target = updatePromptTarget(url, hooks.downloadsPage);
        if (!target.empty()) urlOpener->openURL(target);
        else gp::log::status("Update prompt: no https download address to open");
    }
    ImGui::Spacing();
    if (ImGui::Button("Dismiss", ImVec2(kPromptButtonWidth, 0))) dismiss();
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) dismiss();

    if (fonts.largeUiFont) ImGui::PopFont();
    ImGui::EndPopup();
}

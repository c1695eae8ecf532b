/*
 * Edits three panel settings in a modal dialog and keeps them in a small ini file. The
 * constructor's values fill the controls in onInitDialog; onOk reads them back into the fields,
 * writes the fields to the file and passes them to the callback. Separate functions choose the
 * file's path and carry an older file over to it once, with a marker file beside it as the record.
 */
#include "panel/setting_window.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>

#include "common/file_util.h"
#include "common/paths.h"
#include "common/user_file.h"
#include "panel/ui/ini_file.h"

namespace gp::panel {

namespace {
constexpr int kTitleLabel = 1012, kTitleEdit = 1013, kTopMost = 1014, kShowLogo = 1015;
}  // namespace

// The variable is read on each call; set but empty counts as not set.
std::string settingsFilePath() {
    if (const char* path = std::getenv("GAUGEPOST_Q7GUI_INI"); path != nullptr && *path != '\0') return path;
    return gp::profilePath(".gaugepost-Q7GUI.ini");
}

std::string legacySettingsFilePath() {
    const std::string folder = gp::executableFolder();
    return folder.empty() ? std::string() : folder + "/Q7GUI.ini";
}

std::string carriedMarkerPath(const std::string& path) { return path + ".carried"; }

bool adoptLegacySettings(const std::string& legacy, const std::string& path) {
    if (legacy.empty() || path.empty()) return false;
    // lstat does not follow links, so a dangling link counts as present. An error other than
    // ENOENT, such as a denied folder, also counts as present and stops the carry-over.
    const auto absent = [](const std::string& p) {
        struct stat st{};
        return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
    };
    const std::string marker = carriedMarkerPath(path);
    if (!absent(path) || !absent(marker)) return false;
    // An old file that cannot be read ends the chain below before anything is written.
    const std::optional<std::string> old = gp::readUserFile(legacy);
    // The marker first: settings carried without it would come back each
    // time the settings file is deleted.
    return old && gp::writeFileAtomic(marker, legacy + "\n") && gp::writeFileAtomic(path, *old);
}

SettingWindow::SettingWindow(std::string title, int topMost, int showLogo, pui::Hwnd parent)
    : title_(std::move(title)), topMost_(topMost), showLogo_(showLogo), parent_(parent) {}

const pui::DialogTemplate& SettingWindow::dialogTemplate() {
    using namespace pui;
    // Without Style::Visible, since doModal shows the window itself once onInitDialog has filled
    // the controls.
    static const DialogTemplate t{
        "设置", 8, "MS Shell Dlg", {0, 0, 251, 66},
        Style::Popup | Style::Caption | Style::SysMenu | Style::ModalFrame | Style::SetFont,
        {
            {kIdOk, ControlKind::DefaultButton, "确定", {177, 38, 227, 52}, Style::TabStop, 0, nullptr},
            {kTitleLabel, ControlKind::Text, "标题", {18, 16, 36, 24}, Style::Group, 0, nullptr},
            {kTitleEdit, ControlKind::Edit, "", {41, 12, 227, 26}, Style::Border | Style::TabStop | Style::AutoHScroll,
             0, nullptr},
            {kTopMost, ControlKind::CheckBox, "窗口置顶", {41, 41, 91, 51}, Style::TabStop, 0, nullptr},
            {kShowLogo, ControlKind::CheckBox, "显示LOGO", {96, 41, 147, 51}, Style::TabStop, 0, nullptr},
        }};
    return t;
}

bool SettingWindow::onInitDialog() {
    pui::setWindowText(dlgItem(kTitleEdit), title_);
    pui::setChecked(dlgItem(kTopMost), topMost_ != 0);
    pui::setChecked(dlgItem(kShowLogo), showLogo_ != 0);
    return true;
}

void SettingWindow::onOk() {
    // The fields come first: SaveSettings and the callback both take their values from them, not
    // from the controls.
    title_ = pui::windowText(dlgItem(kTitleEdit));
    topMost_ = pui::isChecked(dlgItem(kTopMost)) ? 1 : 0;
    showLogo_ = pui::isChecked(dlgItem(kShowLogo)) ? 1 : 0;
    SaveSettings();
    // Calling an empty std::function would throw, hence the test.
    if (applyCallback_) applyCallback_(title_, topMost_, showLogo_);
    Dialog::onOk();
}

void SettingWindow::SaveSettings() const {
    // A failed write is not reported: the values still reach the panel.
    const std::string path = settingsFilePath();
    pui::iniWriteString(path, "Config", "Title", title_);
    pui::iniWriteString(path, "Config", "Top", topMost_ != 0 ? "1" : "0");
    pui::iniWriteString(path, "Config", "Logo", showLogo_ != 0 ? "1" : "0");
}

}  // namespace gp::panel

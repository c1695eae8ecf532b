#pragma once
// SettingWindow: the panel's settings dialog (template 1047), run modally by
// the panel dialog's settings button. It edits the title, the top-most
// setting and the logo setting; OK writes them to Q7GUI.ini and hands them
// to its apply callback; the caption's close button cancels and writes
// nothing. On the panel window layer it works by mouse (the edit shows the
// title; keys are not delivered) and is composited into the panel's capture.
#include <functional>
#include <string>

#include "panel/ui/window.h"

namespace gp::panel {

class SettingWindow final : public pui::Dialog {
public:
    using ApplyCallback = std::function<void(std::string title, int topMost, int showLogo)>;

    SettingWindow(std::string title, int topMost, int showLogo, pui::Hwnd parent);

    // Dialog template 1047.
    static const pui::DialogTemplate& dialogTemplate();

    void SetApplyCallback(ApplyCallback callback) { applyCallback_ = std::move(callback); }
    // Runs the dialog over its parent until OK or cancel; kIdOk or kIdCancel.
    int DoModal() { return doModal(dialogTemplate(), parent_); }
    void SaveSettings() const;

private:
    bool onInitDialog() override;
    void onOk() override;

    ApplyCallback applyCallback_;
    std::string title_;
    int topMost_;
    int showLogo_;
    pui::Hwnd parent_;
};

// The settings file: ".gaugepost-Q7GUI.ini" in the profile folder beside
// the other per-user files ("" without a profile folder), or the file that
// GAUGEPOST_Q7GUI_INI names when it is set and not empty (tests).
std::string settingsFilePath();
// Where earlier builds kept it: "Q7GUI.ini" beside the running program.
std::string legacySettingsFilePath();
// The marker beside the settings file `path` that says an old file was
// carried over: `path` + ".carried", holding the old file's path.
std::string carriedMarkerPath(const std::string& path);
// When nothing is at `path` (not even a link or FIFO) and no old file was
// carried over before (no marker), the text of the old file `legacy`, read
// as a per-user file, becomes it (written atomically), so the settings saved
// there are kept. True when it was carried over; from then on the old file
// is never read again, also when the settings file is deleted later.
bool adoptLegacySettings(const std::string& legacy, const std::string& path);

}  // namespace gp::panel

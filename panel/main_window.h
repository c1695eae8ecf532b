#pragma once
// MainWindow: the panel dialog. A borderless modeless dialog that frames the
// 480 x 320 LCD, shows a logo and a title and carries the settings, switch
// and close buttons. It owns the canvas and timer 1 (the runtime's tick),
// starts the device loop on every show and stops it on every hide, and
// reports show, hide and close through its panel-event handler.
#include <functional>
#include <memory>
#include <string>

#include "panel/device_loop.h"
#include "panel/runtime/screen_table.h"
#include "panel/setting_window.h"
#include "panel/ui/window.h"

namespace gp::panel {

class MainWindow final : public pui::Dialog, public ScreenFrame {
public:
    explicit MainWindow(const ScreenPrograms& programs = ScreenDispatchTable());
    ~MainWindow() override;

    // Dialog template 32814.
    static const pui::DialogTemplate& dialogTemplate();

    void SetEventHandler(std::function<void(int)> handler) { eventHandler_ = std::move(handler); }
    // The close button's path, also run by CloseQ7GUI from any thread.
    void OnCloseButton();
    // The settings button's path: the settings dialog, modal over the panel.
    void OnSettingsButton();
    void ApplySettings(std::string title, int topMost, int showLogo);

    const std::string& title() const { return title_; }
    int topMost() const { return topMost_; }
    int showLogo() const { return showLogo_; }
    // The settings dialog of the last settings click (null before one); its
    // window exists while it runs.
    const SettingWindow* settingsDialog() const { return settingsDialog_.get(); }

private:
    bool onInitDialog() override;
    void onShowWindow(bool show) override;
    void onTimer(uint32_t id) override;
    void onPaint(pui::Dc& dc) override;
    void onMove(pui::Point clientOrigin) override;
    void onClose() override;
    void onCommand(int id, int code) override;
    void onSysCommand(uint32_t command) override;
    pui::HitTest onNcHitTest(pui::Point screen) override;
    pui::ControlColours onCtlColour(pui::Hwnd control) override;

    // ScreenFrame: the client context of the screen frame 1006.
    void open() override;
    bool blit() override;
    void close() override;

    void LayoutForDpi();
    // Grows the screen frame (and the dialog) where the layout leaves it
    // too small for the whole LCD.
    void FitScreenFrame();
    void LoadSettings();
    void panelEvent(int type);

    const ScreenPrograms& programs_;
    DeviceLoopThread deviceLoopThread_;
    std::function<void(int)> eventHandler_;
    std::shared_ptr<SettingWindow> settingsDialog_;
    std::string title_;
    int topMost_ = 0;
    int showLogo_ = 0;
    pui::FontRef titleFont_;
};

}  // namespace gp::panel

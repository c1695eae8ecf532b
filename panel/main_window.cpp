/*
 * Runs the dialog around the LCD: it lays the window out, loads the settings and turns clicks,
 * ticks, shows and hides into actions on the shared panel state. Initialisation settles the
 * frame's size first, because the canvas rectangle is computed from it. Each show hands this
 * window to the device loop as its screen frame, and open, blit and close then carry the canvas to
 * the visible frame. g_panel.running links the two sides: the closing paths clear it before they
 * wake the loop.
 */
#include "panel/main_window.h"

#include "panel/artwork/panel_artwork.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/panel_layout.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/record_intake.h"
#include "panel/runtime/screen_runtime.h"
#include "panel/ui/ini_file.h"

namespace gp::panel {

namespace {
constexpr int kScreenFrame = 1006, kLogo = 1007, kSettings = 1008, kSwitch = 1009, kClose = 1010, kTitle = 1115;
constexpr uint32_t kTickTimer = 1;
}  // namespace

const pui::DialogTemplate& MainWindow::dialogTemplate() {
    using namespace pui;
    // Built on the first call and shared afterwards. Only the three button pictures carry
    // Style::Notify, and their ids are the ones onCommand handles.
    static const DialogTemplate t{
        "", 7, "微软雅黑", {0, 0, 297, 177}, Style::Popup | Style::SetFont,
        {
            {kScreenFrame, ControlKind::Frame, "", {6, 21, 290, 173}, 0, 0, nullptr},
            {kLogo, ControlKind::Picture, "", {0, 3, 35, 14}, Style::RealSizeImage, 0, ImageBitmap(art::kImgDialogLogo)},
            {kClose, ControlKind::Picture, "", {273, 3, 290, 17}, Style::Notify | Style::RealSizeImage, 0,
             ImageBitmap(art::kImgDialogClose)},
            {kSwitch, ControlKind::Picture, "", {254, 3, 271, 17}, Style::Notify | Style::RealSizeImage, 0,
             ImageBitmap(art::kImgDialogSwitch)},
            {kSettings, ControlKind::Picture, "", {235, 3, 252, 17}, Style::Notify | Style::RealSizeImage, 0,
             ImageBitmap(art::kImgDialogSettings)},
            {kTitle, ControlKind::Text, "", {39, 3, 230, 15}, Style::Centre | Style::CentreImage | Style::Group,
             ExStyle::Transparent, nullptr},
        }};
    return t;
}

// Only a reference to the programs is kept, so the table passed in must outlive the window.
MainWindow::MainWindow(const ScreenPrograms& programs) : programs_(programs) { g_panel.running = true; }

// The loop was started with this object as its frame, so it is stopped here, before the members
// go.
MainWindow::~MainWindow() {
    g_panel.running = false;
    deviceLoopThread_.stop();
}

bool MainWindow::onInitDialog() {
    // Clears just the bits 0x00C40000 and keeps every other style bit; the frame change that
    // follows applies the new style.
    pui::setWindowStyle(hwnd(), pui::windowStyle(hwnd()) & 0xFF3BFFFFu);
    pui::applyFrameChange(hwnd());
    LayoutForDpi();
    const pui::Hwnd frame = dlgItem(kScreenFrame);
    pui::setWindowStyle(frame, pui::windowStyle(frame) & ~pui::Style::Border);
    pui::redrawWindow(frame);
    // Comes after the layout and before the client rectangle is read; otherwise lcdRect would be
    // taken from a frame whose size is still to change.
    FitScreenFrame();

    const pui::Rect client = pui::clientRect(frame);
    // In the frame's client coordinates: 20 + 480 = 500 and 10 + 320 = 330. screenFrameHoldingLcd
    // and lcdInFrame use the same offsets, so the three must change together.
    LcdCanvas::lcdRect = {client.left + 20, client.top + 10, client.left + 500, client.top + 330};
    const pui::Dc frameDc = pui::getDc(frame);
    LcdCanvas::dc = pui::createCompatibleDc(frameDc);
    LcdCanvas::dc.selectBitmap(pui::createCompatibleBitmap(frameDc, kLcdWidth, kLcdHeight));
    LcdCanvas::dc.fillRect({0, 0, kLcdWidth, kLcdHeight}, kLcdTransparentKey);

    pui::setTimer(hwnd(), kTickTimer, 1);
    LoadSettings();
    return true;
}

void MainWindow::LayoutForDpi() {
    const std::optional<PanelLayout> layout = layoutForDpi(pui::screenDpi());
    if (!layout) return;
    pui::moveWindow(hwnd(), layout->dialog, true);
    // Without a rectangle of its own the frame keeps its template position, which FitScreenFrame
    // then measures from the real window.
    if (layout->screenFrame) pui::moveWindow(dlgItem(kScreenFrame), *layout->screenFrame, true);
    pui::moveWindow(dlgItem(kLogo), layout->logo, true);
    pui::moveWindow(dlgItem(kTitle), layout->title, true);
    pui::moveWindow(dlgItem(kSettings), layout->settings, true);
    pui::moveWindow(dlgItem(kSwitch), layout->switchButton, true);
    pui::moveWindow(dlgItem(kClose), layout->close, true);
}

// Works on the windows as they now stand. A frame at (10, 35, 490, 335) in the dialog becomes (10,
// 35, 510, 365), which puts the LCD at (30, 45, 510, 365); a dialog 500 wide then grows to 510. A
// frame that already fits leaves the dialog alone too.
void MainWindow::FitScreenFrame() {
    const pui::Hwnd frame = dlgItem(kScreenFrame);
    const pui::Rect dialog = pui::windowRect(hwnd());
    // Window rectangles are in screen coordinates, while a child is moved relative to its dialog,
    // so the dialog's origin is subtracted.
    const pui::Rect at = pui::windowRect(frame).offset(-dialog.left, -dialog.top);
    const pui::Rect fitted = screenFrameHoldingLcd(at);
    if (fitted == at) return;
    pui::moveWindow(frame, fitted, true);
    const pui::Rect grown = dialogHolding(dialog, lcdInFrame(fitted));
    if (grown != dialog) pui::moveWindow(hwnd(), grown, true);
}

void MainWindow::LoadSettings() {
    const std::string path = settingsFilePath();
    // Runs before the first read, so that settings adopted into the file are the ones loaded
    // below.
    adoptLegacySettings(legacySettingsFilePath(), path);
    const std::string title = pui::iniReadString(path, "Config", "Title", "", 256);
    pui::setWindowText(dlgItem(kTitle), title);
    title_ += title;
    // A missing key reads as "1" and so means on; any other text than exactly "1" means off. The
    // logo key follows the same rule.
    topMost_ = pui::iniReadString(path, "Config", "Top", "1", 256) == "1" ? 1 : 0;
    pui::setTopMost(hwnd(), topMost_ != 0);
    showLogo_ = pui::iniReadString(path, "Config", "Logo", "1", 256) == "1" ? 1 : 0;
    if (showLogo_ == 0) pui::showWindow(dlgItem(kLogo), false);
}

void MainWindow::OnSettingsButton() {
    settingsDialog_ = std::make_shared<SettingWindow>(title_, topMost_, showLogo_, hwnd());
    // The callback captures this window and has to be set before the modal run, during which the
    // dialog can call it.
    settingsDialog_->SetApplyCallback(
        [this](std::string title, int topMost, int showLogo) { ApplySettings(std::move(title), topMost, showLogo); });
    settingsDialog_->DoModal();
}

// Updates the members and the visible window only; nothing is written to the settings file here.
void MainWindow::ApplySettings(std::string title, int topMost, int showLogo) {
    title_ = std::move(title);
    topMost_ = topMost;
    showLogo_ = showLogo;
    pui::setWindowText(dlgItem(kTitle), title_);
    pui::setTopMost(hwnd(), topMost_ != 0);
    pui::showWindow(dlgItem(kLogo), showLogo_ != 0);
    pui::invalidate(hwnd(), true);
    pui::updateWindow(hwnd());
}

void MainWindow::panelEvent(int type) {
    if (eventHandler_) eventHandler_(type);
}

void MainWindow::onShowWindow(bool show) {
    const pui::Rect r = pui::windowRect(hwnd());
    // The region is cut from the current window size, so it is made anew on each show or hide.
    pui::setWindowRegion(hwnd(), pui::createRoundRectRegion(0, 0, r.width(), r.height(), 15, 15), true);
    // Held in a member so that the font lives on while the title control uses it.
    titleFont_ = pui::createFont(20, 700, "新宋体");
    pui::setWindowFont(dlgItem(kTitle), titleFont_, true);
    g_panel.running = true;
    panelEvent(1);
    if (show) {
        // The defaults are in place before the loop starts, so its first pass does not meet the
        // state of an earlier show.
        ApplyPanelDefaults();
        deviceLoopThread_.start(*this, programs_);
    } else {
        deviceLoopThread_.stop();
    }
}

void MainWindow::onTimer(uint32_t id) {
    if (id == kTickTimer) TickTimer();
}

void MainWindow::onPaint(pui::Dc& dc) { dc.fillRect(pui::clientRect(hwnd()), pui::rgb(0, 0, 0)); }

void MainWindow::onMove(pui::Point) {
    pui::invalidate(hwnd(), true);
    pui::updateWindow(hwnd());
}

void MainWindow::OnCloseButton() {
    // Cleared before the wake, so that a woken loop that checks the flag finds it false.
    g_panel.running = false;
    WakeDeviceLoop();
    pui::sendMessage(hwnd(), {pui::Msg::Close});
    panelEvent(2);
}

void MainWindow::onClose() {
    // Repeated from the button's path because a close message can also arrive without it.
    g_panel.running = false;
    WakeDeviceLoop();
    panelEvent(2);
    Dialog::onClose();
}

void MainWindow::onCommand(int id, int code) {
    if (code == pui::kClicked && id == kSwitch) {
        // The pair is computed from the panel state at the moment of the click; that state is not
        // changed here.
        const auto [a, b] = switchPair(g_panel.meterMode, g_panel.runState, g_panel.outputState);
        forwardSwitch(a, b);
    } else if (code == pui::kClicked && id == kSettings) {
        OnSettingsButton();
    } else if (code == pui::kClicked && id == kClose) {
        OnCloseButton();
    } else {
        Dialog::onCommand(id, code);
    }
}

void MainWindow::onSysCommand(uint32_t command) {
    if (command == pui::kSysClose) OnCloseButton();
    Dialog::onSysCommand(command);
}

// Reporting the client area as caption lets the user drag a window that has no title bar.
pui::HitTest MainWindow::onNcHitTest(pui::Point screen) {
    const pui::HitTest h = defaultHitTest(screen);
    return h == pui::HitTest::Client ? pui::HitTest::Caption : h;
}

pui::ControlColours MainWindow::onCtlColour(pui::Hwnd control) {
    if (control != dlgItem(kTitle)) return defaultColours();
    pui::ControlColours c;
    c.text = pui::rgb(255, 255, 0);
    c.background = pui::rgb(0, 0, 0);
    // With a hollow brush the title's background is not filled, so the black painted by onPaint
    // shows through.
    c.hollowBrush = true;
    return c;
}

// Must precede blit, which draws into the context stored here; close replaces it with an empty
// one.
void MainWindow::open() { LcdCanvas::frameDc = pui::getDc(dlgItem(kScreenFrame)); }

bool MainWindow::blit() { return TransparentBlitCanvas(LcdCanvas::frameDc); }

void MainWindow::close() { LcdCanvas::frameDc = pui::Dc(); }

}  // namespace gp::panel

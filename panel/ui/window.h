#pragma once
// The panel window layer: the part of USER and MFC that the panel dialog,
// its settings dialog and the panel host use, rebuilt in memory.
//
// There is no display. Every top-level window is a 32-bit pixel surface
// (gdi.h) at a position in "screen" coordinates; its controls paint into it;
// the host reads it with hostCapture() and drives it with hostMouse()
// (host_view.h). So it runs the same under Xvfb, in CI and on a desktop.
//
// What it implements
// - Handles: `Hwnd`, a non-zero 32-bit id per window (0 = none); they are
//   never reused within a process.
// - Dialogs: a `Dialog` subclass is created from a `DialogTemplate` in
//   dialog units, modeless (create) or modal (doModal: a nested message loop
//   on the calling thread that disables the parent until endDialog).
//   Dialog units become pixels with the dialog font's base units:
//   x px = du * averageWidth / 4, y px = du * cellHeight / 8.
//   Without WS_VISIBLE a modeless dialog starts hidden. MFC's placement is
//   kept: a dialog that onInitDialog did not move is centred on its parent.
// - Controls (`ControlKind`): black frame, picture (a bitmap; with
//   Style::Notify a click sends Command(id, kClicked)), static text (colours
//   and brush from the parent's onCtlColour, font, left or centred,
//   vertically centred with Style::CentreImage), edit (text only; keys
//   are not delivered), automatic check box and default push button (a
//   click sends Command(id, kClicked)). Text of dialog captions and controls
//   is UTF-8.
// - Messages: each window belongs to the thread that created it, and its
//   handlers run only there. postMessage queues; sendMessage runs the
//   handler at once on the same thread, or waits for the owning thread to
//   run it; while waiting, the sender runs messages sent to its own windows,
//   so two threads sending to each other do not deadlock, and a send to a
//   window whose thread has ended returns 0. runMessageLoop/pumpMessages
//   deliver sent messages first, then posted ones, then paints, then
//   timers.
// - The handlers of `Dialog` (init, show, timer, paint, move, close,
//   command, system command, hit test, control colours, mouse move and left
//   button). Each default does what the window system's default handling
//   does: close -> Command(kIdCancel) -> onCancel -> endDialog(kIdCancel);
//   system command Close -> sends Close; hit test -> caption, close box or
//   client. A hit test answer of Caption starts a caption drag.
// - Window operations: show (the show message is sent only when the
//   visibility changes; endDialog hides without it, as on Windows), parent,
//   move, window and client rectangles, top-most, style bits with
//   applyFrameChange, text, fonts, invalidate/update/redraw, regions,
//   timers (periods below 10 ms run at 10 ms; a due timer is delivered once
//   however late it is).
//
// What it does not implement
// - Keyboard input and focus, menus, scroll bars, resizing by the user,
//   owner-drawn controls, destroying a dialog's window other than by
//   destroying the Dialog object, child windows inside child windows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panel/ui/font.h"
#include "panel/ui/gdi.h"
#include "panel/ui/geometry.h"

#include "panel/ui/api.h"

PUI_API_BEGIN
namespace pui {

using Hwnd = uint32_t;

// Style bits, with the values they have on Windows (callers mask them).
namespace Style {
constexpr uint32_t Popup = 0x80000000, Child = 0x40000000, Visible = 0x10000000, Disabled = 0x08000000;
constexpr uint32_t Caption = 0x00C00000, Border = 0x00800000, DlgFrame = 0x00400000, SysMenu = 0x00080000;
constexpr uint32_t ThickFrame = 0x00040000, Group = 0x00020000, TabStop = 0x00010000;
constexpr uint32_t ModalFrame = 0x80, SetFont = 0x40;  // dialog styles
constexpr uint32_t Centre = 0x1, Notify = 0x100, CentreImage = 0x200, RealSizeImage = 0x800;  // statics
constexpr uint32_t AutoHScroll = 0x80;  // edits
}  // namespace Style
namespace ExStyle {
constexpr uint32_t TopMost = 0x8, Transparent = 0x20;
}

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// Notification code of a click (BN_CLICKED and STN_CLICKED are both 0).
constexpr int kClicked = 0;
// System command: close.
constexpr uint32_t kSysClose = 0xF060;

enum class Msg : uint32_t {
    ShowWindow = 1,  // wParam: 1 shown, 0 hidden
    Timer,           // wParam: timer id
    Move,            // lParam: client origin, packPoint
    Close,
    Command,         // wParam: control id, lParam: notification code
    SysCommand,      // wParam: command
    NcHitTest,       // lParam: screen point, packPoint; result: HitTest
    MouseMove,       // lParam: client point, packPoint
    LButtonDown,
    LButtonUp,
    Input,           // the layer's own: a host mouse event (host_view.h)
    User = 0x400,    // and above: the caller's own, delivered to onMessage
};

struct Message {
    Msg id;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

constexpr intptr_t packPoint(Point p) {
    return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(p.x)) |
                                 static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16);
}
constexpr Point unpackPoint(intptr_t v) {
    return {static_cast<int16_t>(v & 0xFFFF), static_cast<int16_t>((v >> 16) & 0xFFFF)};
}

enum class HitTest : intptr_t { Nowhere = 0, Client = 1, Caption = 2, Close = 20 };

enum class ControlKind { Frame, Picture, Text, Edit, CheckBox, DefaultButton };

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Text;
    std::string text;
    Rect units;          // left, top, right, bottom in dialog units
    uint32_t style = 0;  // Child and Visible are added
    uint32_t exStyle = 0;
    Bitmap image;        // pictures: shown at its own size
};

struct DialogTemplate {
    std::string caption;
    int fontPoints = 8;
    std::string fontFace;
    Rect units;  // position and size in dialog units
    uint32_t style = Style::Popup;
    std::vector<ControlTemplate> controls;
};

// Colours a dialog gives a static text control before it is painted.
struct ControlColours {
    ColorRef text = rgb(0, 0, 0);
    ColorRef background = rgb(240, 240, 240);  // the text cells' colour in opaque mode
    BkMode mode = BkMode::Opaque;
    bool hollowBrush = false;  // true: the control's background is not filled
    ColorRef brush = rgb(240, 240, 240);
};

// The dialog face colour.
constexpr ColorRef kFaceColour = rgb(240, 240, 240);

class Dialog {
public:
    Dialog() = default;
    // Destroys the window. Call it on the window's thread, or after that
    // thread has ended.
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    Hwnd hwnd() const { return hwnd_; }
    // Modeless: creates the window and its controls, runs onInitDialog and
    // shows it when the template has Style::Visible. False when it exists.
    bool create(const DialogTemplate& t, Hwnd parent);
    // Modal: creates, shows, runs a nested loop until endDialog, destroys
    // the window and returns the result. The parent is disabled meanwhile.
    int doModal(const DialogTemplate& t, Hwnd parent);
    // Modal: ends the loop. Modeless: hides the window without a show
    // message. The window is not destroyed.
    void endDialog(int result);
    Hwnd dlgItem(int id) const;

    // Runs the handler of one message; used by the window system.
    intptr_t dispatch(const Message& m);

protected:
    virtual bool onInitDialog() { return true; }
    virtual void onShowWindow(bool /*show*/) {}
    virtual void onTimer(uint32_t /*id*/) {}
    // After the background is erased (with the face colour) and before the
    // controls paint; `dc` is the client area.
    virtual void onPaint(Dc& /*dc*/) {}
    virtual void onMove(Point /*clientOrigin*/) {}
    virtual void onClose();
    virtual void onCommand(int id, int code);
    virtual void onOk() { endDialog(kIdOk); }
    virtual void onCancel() { endDialog(kIdCancel); }
    virtual void onSysCommand(uint32_t command);
    virtual HitTest onNcHitTest(Point screen);
    virtual ControlColours onCtlColour(Hwnd control);
    virtual void onMouseMove(Point /*client*/) {}
    virtual void onLButtonDown(Point /*client*/) {}
    virtual void onLButtonUp(Point /*client*/) {}
    virtual intptr_t onMessage(const Message& /*m*/) { return 0; }

    // The default handling of a hit test and of control colours, for
    // overrides that start from it.
    HitTest defaultHitTest(Point screen) const;
    static ControlColours defaultColours() { return {}; }

private:
    friend class DialogAccess;
    bool build(const DialogTemplate& t, Hwnd parent);
    Hwnd hwnd_ = 0;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = 0;
};

// --- windows ---------------------------------------------------------------
bool isWindow(Hwnd w);
// Sends Msg::ShowWindow only when the visibility changes; returns whether
// the window was visible before.
bool showWindow(Hwnd w, bool show);
bool isWindowVisible(Hwnd w);
void enableWindow(Hwnd w, bool enable);
bool isWindowEnabled(Hwnd w);
// A window's parent (for dialogs: the window they are shown over); 0: none.
void setParent(Hwnd w, Hwnd parent);
Hwnd parentOf(Hwnd w);
// Top-level windows: screen rectangle; controls: rectangle in the parent's
// client area. A change of position sends Msg::Move.
void moveWindow(Hwnd w, const Rect& rect, bool repaint);
Rect windowRect(Hwnd w);         // screen coordinates
Rect clientRect(Hwnd w);         // (0, 0, width, height) of the client area
Point clientToScreen(Hwnd w, Point p);
void setTopMost(Hwnd w, bool topMost);
bool isTopMost(Hwnd w);
uint32_t windowStyle(Hwnd w);
void setWindowStyle(Hwnd w, uint32_t style);
// Recomputes the frame after a style change and repaints.
void applyFrameChange(Hwnd w);
void setWindowText(Hwnd w, const std::string& utf8);
std::string windowText(Hwnd w);
void setWindowFont(Hwnd w, FontRef font, bool redraw);
FontRef windowFont(Hwnd w);
int controlId(Hwnd w);
// The control of a dialog by its id; 0 when it has none.
Hwnd dialogItem(Hwnd dialog, int id);
// Check boxes.
void setChecked(Hwnd w, bool checked);
bool isChecked(Hwnd w);
// Marks the window for painting (its whole top-level window repaints).
void invalidate(Hwnd w, bool erase);
// Paints now when a paint is pending and the caller owns the window; from
// another thread the paint stays for the owner's loop.
void updateWindow(Hwnd w);
void redrawWindow(Hwnd w);  // invalidate with erase, then update
// The window takes `region` (window coordinates; null: none).
void setWindowRegion(Hwnd w, RegionRef region, bool redraw);
// Msg::Timer(id) every max(period, 10) ms on the window's thread.
void setTimer(Hwnd w, uint32_t id, uint32_t periodMs);
void killTimer(Hwnd w, uint32_t id);
constexpr uint32_t kMinimumTimerMs = 10;

// Device contexts on a window: its client area or the whole window.
Dc getDc(Hwnd w);
Dc getWindowDc(Hwnd w);

// --- messages ----------------------------------------------------------------
bool postMessage(Hwnd w, const Message& m);
intptr_t sendMessage(Hwnd w, const Message& m);
// Runs until postQuitMessage on this thread; returns its code.
int runMessageLoop();
void postQuitMessage(int code);
// Delivers what is pending (sent, posted, paints, due timers) without
// waiting; returns the number of messages run.
int pumpMessages();
// Waits until this thread has something for pumpMessages (a sent or posted
// message, a paint, a due timer), `fd` (when not -1) is readable or its peer
// has hung up, or `timeoutMs` (-1: no limit) has passed. For a loop that
// serves its windows and a descriptor of its own without polling.
void waitForWork(int fd, int timeoutMs);

}  // namespace pui
PUI_API_END

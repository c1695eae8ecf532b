// Dialogs from templates, their default handlers, painting of top-level
// windows and their controls, and host mouse input.
#include <algorithm>

#include "panel/ui/host_view.h"
#include "panel/ui/window_internal.h"

namespace pui {

using namespace detail;

namespace {

// Dialog units to pixels with the dialog font's base units.
Rect toPixels(const Rect& du, const Font& f) {
    // A dialog unit is a quarter of the average letter width across and an eighth of the cell
    // height down. With a 7 x 15 font, 251 x 66 units become 439 x 123 pixels. Multiplying before
    // dividing keeps the fraction until the end, and converting edges rather than sizes makes
    // controls that share an edge in units share it in pixels.
    const int bx = f.averageWidth(), by = f.cellHeight();
    return {du.left * bx / 4, du.top * by / 8, du.right * bx / 4, du.bottom * by / 8};
}

}  // namespace

Dialog::~Dialog() {
    // The window record holds a raw pointer to this dialog, so it must go before the object does.
    // After doModal hwnd_ is 0 and nothing is left to destroy.
    if (hwnd_) destroyWindowRec(hwnd_);
}

bool Dialog::build(const DialogTemplate& t, Hwnd parent) {
    // One window per object at a time; a second build would lose the handle of the first.
    if (hwnd_) return false;
    FontRef font = createFont(fontHeightForPoints(t.fontPoints), 400, t.fontFace);
    const Rect px = toPixels(t.units, *font);
    const Insets in = frameInsets(t.style);
    WindowRec rec;
    rec.parent = parent;
    // Kept hidden while controls are added and onInitDialog runs; create and doModal decide
    // afterwards whether to show it.
    rec.style = t.style & ~Style::Visible;
    rec.text = t.caption;
    rec.font = font;
    rec.dialog = this;
    // The template gives the size of the client area, so the frame's insets are added on top of
    // it.
    rec.rect = {px.left, px.top, px.right + in.left + in.right, px.bottom + in.top + in.bottom};
    // The handle must be set before the controls, which name it as their parent, and before
    // onInitDialog, whose dlgItem calls search by it.
    hwnd_ = createWindowRec(std::move(rec));
    for (const ControlTemplate& c : t.controls) {
        WindowRec ctl;
        ctl.child = true;
        ctl.parent = hwnd_;
        ctl.kind = c.kind;
        ctl.controlId = c.id;
        ctl.style = c.style | Style::Child | Style::Visible;
        ctl.exStyle = c.exStyle;
        ctl.text = c.text;
        ctl.font = font;
        ctl.image = c.image;
        ctl.visible = true;
        ctl.rect = toPixels(c.units, *font);
        // A picture keeps just its top-left corner from the template and takes its size from the
        // image, so it is shown unscaled.
        if (c.kind == ControlKind::Picture && c.image)
            ctl.rect = {ctl.rect.left, ctl.rect.top, ctl.rect.left + c.image->width(), ctl.rect.top + c.image->height()};
        createWindowRec(std::move(ctl));
    }
    // Taken right before onInitDialog, so that a move made there can be told from the template's
    // position.
    const Rect before = windowRect(hwnd_);
    onInitDialog();
    // Placed as MFC does: a dialog its initialisation did not move is
    // centred on its parent.
    if (parent && windowRect(hwnd_) == before) {
        const Rect p = windowRect(parent), r = windowRect(hwnd_);
        // A 300 pixel wide dialog over an 800 pixel wide parent starts 250 pixels from the
        // parent's left edge.
        const int x = p.left + (p.width() - r.width()) / 2, y = p.top + (p.height() - r.height()) / 2;
        moveWindow(hwnd_, {x, y, x + r.width(), y + r.height()}, false);
    }
    invalidate(hwnd_, true);
    return true;
}

bool Dialog::create(const DialogTemplate& t, Hwnd parent) {
    modal_ = false;
    if (!build(t, parent)) return false;
    if (t.style & Style::Visible) showWindow(hwnd_, true);
    return true;
}

int Dialog::doModal(const DialogTemplate& t, Hwnd parent) {
    modal_ = true;
    // Reset before build, because onInitDialog may already call endDialog; the window is then not
    // shown and the loop does not start.
    ended_ = false;
    // Fails while the dialog still has a window. This return comes before the parent is disabled,
    // so there is nothing to undo.
    if (!build(t, parent)) return -1;
    if (parent) enableWindow(parent, false);
    if (!ended_) showWindow(hwnd_, true);
    bool quit = false;
    while (!ended_ && !quit) runOne(true, &quit);
    // The parent is enabled again before the dialog's window goes, so it can take input by the
    // time the window disappears.
    if (parent) enableWindow(parent, true);
    destroyWindowRec(hwnd_);
    hwnd_ = 0;
    if (parent) invalidate(parent, true);
    return result_;
}

void Dialog::endDialog(int result) {
    // Only records the result and hides the window. doModal destroys it after its loop has seen
    // ended_, so the handler that called this can still use hwnd_ on its way out.
    result_ = result;
    ended_ = true;
    // Hidden without a show message, as EndDialog does.
    std::lock_guard<std::mutex> lk(sys().m);
    if (WindowRec* r = find(hwnd_)) r->visible = false;
}

Hwnd Dialog::dlgItem(int id) const { return dialogItem(hwnd_, id); }

Hwnd dialogItem(Hwnd dialog, int id) {
    std::lock_guard<std::mutex> lk(sys().m);
    // Called with the lock held, as the record pointer is good only while the window list cannot
    // change.
    WindowRec* r = find(dialog);
    if (!r) return 0;
    for (Hwnd c : r->controls) {
        if (WindowRec* cr = find(c); cr && cr->controlId == id) return c;
    }
    return 0;
}

// The close box ends up here through onSysCommand and a Close message, then takes the same path as
// the Cancel button, so an override of onCommand or onCancel sees both.
void Dialog::onClose() { onCommand(kIdCancel, kClicked); }

void Dialog::onCommand(int id, int /*code*/) {
    if (id == kIdOk) onOk();
    if (id == kIdCancel) onCancel();
}

void Dialog::onSysCommand(uint32_t command) {
    if (command == kSysClose) sendMessage(hwnd_, Message{Msg::Close});
}

HitTest Dialog::onNcHitTest(Point screen) { return defaultHitTest(screen); }

HitTest Dialog::defaultHitTest(Point screen) const {
    // Works in window coordinates. With insets of 23 at the top and 3 at the right, a 300 pixel
    // wide window has its caption in rows 3 to 22, and the close box starts at x = 277. Points on
    // the border outside caption and client area give Nowhere.
    const Rect w = windowRect(hwnd_);
    if (!w.contains(screen)) return HitTest::Nowhere;
    const uint32_t style = windowStyle(hwnd_);
    const Insets in = frameInsets(style);
    const Point p{screen.x - w.left, screen.y - w.top};
    // Compared with the whole mask, so a style that has just some of the caption bits does not
    // count. The 20 rows must match the bar drawn by drawNonClient.
    if ((style & Style::Caption) == Style::Caption && p.y >= in.top - 20 && p.y < in.top) {
        if ((style & Style::SysMenu) && p.x >= w.width() - in.right - 20) return HitTest::Close;
        return HitTest::Caption;
    }
    const Rect client{in.left, in.top, w.width() - in.right, w.height() - in.bottom};
    return client.contains(p) ? HitTest::Client : HitTest::Nowhere;
}

ControlColours Dialog::onCtlColour(Hwnd) { return defaultColours(); }

intptr_t Dialog::dispatch(const Message& m) {
    // Unpacks the parameters for each handler: positions travel packed in lParam, ids and flags in
    // wParam. NcHitTest is the one case here that returns its handler's answer; Input is
    // swallowed, and ids without a case go to onMessage.
    switch (m.id) {
    case Msg::ShowWindow: onShowWindow(m.wParam != 0); return 0;
    case Msg::Timer: onTimer(static_cast<uint32_t>(m.wParam)); return 0;
    case Msg::Move: onMove(unpackPoint(m.lParam)); return 0;
    case Msg::Close: onClose(); return 0;
    case Msg::Command: onCommand(static_cast<int>(m.wParam), static_cast<int>(m.lParam)); return 0;
    case Msg::SysCommand: onSysCommand(static_cast<uint32_t>(m.wParam)); return 0;
    case Msg::NcHitTest: return static_cast<intptr_t>(onNcHitTest(unpackPoint(m.lParam)));
    case Msg::MouseMove: onMouseMove(unpackPoint(m.lParam)); return 0;
    case Msg::LButtonDown: onLButtonDown(unpackPoint(m.lParam)); return 0;
    case Msg::LButtonUp: onLButtonUp(unpackPoint(m.lParam)); return 0;
    case Msg::Input: return 0;
    default: return onMessage(m);
    }
}

// Gives the layer's own code the dialog's protected handlers.
class DialogAccess {
public:
    static void paint(Dialog& d, Dc& dc) { d.onPaint(dc); }
    static ControlColours colours(Dialog& d, Hwnd c) { return d.onCtlColour(c); }
};

namespace detail {

namespace {

void drawFrame(Dc& dc, const Rect& r, ColorRef c) {
    // Right and bottom are exclusive, so the last column and row lie one before them and the frame
    // stays inside r.
    dc.fillRect({r.left, r.top, r.right, r.top + 1}, c);
    dc.fillRect({r.left, r.bottom - 1, r.right, r.bottom}, c);
    dc.fillRect({r.left, r.top, r.left + 1, r.bottom}, c);
    dc.fillRect({r.right - 1, r.top, r.right, r.bottom}, c);
}

void drawNonClient(Hwnd w) {
    const uint32_t style = windowStyle(w);
    const Insets in = frameInsets(style);
    // No frame, nothing to draw.
    if (in.top == 0 && in.left == 0) return;
    Dc dc = getWindowDc(w);
    const Rect r = windowRect(w);
    const Rect all{0, 0, r.width(), r.height()};
    // Four strips rather than one fill, so that the client area keeps its pixels when the window
    // is painted without erasing. The outline and title bar go over the strips and must follow
    // them.
    dc.fillRect({0, 0, all.right, in.top}, kFaceColour);
    dc.fillRect({0, 0, in.left, all.bottom}, kFaceColour);
    dc.fillRect({all.right - in.right, 0, all.right, all.bottom}, kFaceColour);
    dc.fillRect({0, all.bottom - in.bottom, all.right, all.bottom}, kFaceColour);
    drawFrame(dc, all, rgb(100, 100, 100));
    if ((style & Style::Caption) == Style::Caption) {
        const Rect bar{in.left, in.top - 20, all.right - in.right, in.top};
        dc.fillRect(bar, rgb(0, 84, 166));
        dc.setBkMode(BkMode::Transparent);
        dc.setTextColour(rgb(255, 255, 255));
        dc.selectFont(windowFont(w));
        // Even empty text has the font's cell height as its extent, which centres the line in the
        // 20 pixel bar: a 15 pixel cell starts 2 rows down.
        dc.textOut(bar.left + 6, bar.top + (20 - dc.textExtent("").y) / 2, windowText(w));
        if (style & Style::SysMenu) {
            // The close box: a white cross.
            const int cx = bar.right - 10, cy = bar.top + 10;
            // Nine pixels each way around the middle of the last 20 pixels of the bar, the square
            // that defaultHitTest reports as Close.
            for (int k = -4; k <= 4; ++k) {
                dc.setPixel(cx + k, cy + k, rgb(255, 255, 255));
                dc.setPixel(cx + k, cy - k, rgb(255, 255, 255));
            }
        }
    }
}

}  // namespace

void paintWindow(Hwnd w) {
    Dialog* d = nullptr;
    bool erase = false;
    std::vector<Hwnd> controls;
    {
        // The state is copied and the lock released before any drawing: sys().m is a plain mutex,
        // and calls made from a paint handler, such as dialogItem, lock it again.
        std::lock_guard<std::mutex> lk(sys().m);
        WindowRec* r = find(w);
        if (!r) return;
        erase = r->erase;
        // Cleared before the drawing, so that an invalidation arriving during the paint is kept
        // for the next one.
        r->needsPaint = false;
        r->erase = false;
        d = r->dialog;
        controls = r->controls;
    }
    // Remembered and put back at the end, so a paint nested in another leaves the outer window's
    // mark intact.
    const Hwnd outer = paintingWindow();
    paintingWindow() = w;
    drawNonClient(w);
    {
        Dc dc = getDc(w);
        if (erase) dc.fillRect(clientRect(w), kFaceColour);
        if (d) DialogAccess::paint(*d, dc);
        // After the dialog's own painting, so controls lie on top of it, in the order of the list.
        for (Hwnd c : controls) {
            if (isWindowVisible(c)) paintControl(c, d);
        }
    }
    paintingWindow() = outer;
    // A drawing made while the paint ran may have been painted over.
    std::lock_guard<std::mutex> lk(sys().m);
    // Looked up again, because the window may have been destroyed while the lock was free.
    if (WindowRec* r = find(w)) r->drawnSincePaint = false;
}

void paintControl(Hwnd c, Dialog* parent) {
    // A local copy of what the drawing needs, taken under the lock; the record itself may change
    // or vanish once the lock is released.
    WindowRec rec;
    {
        std::lock_guard<std::mutex> lk(sys().m);
        WindowRec* r = find(c);
        if (!r) return;
        rec.kind = r->kind;
        rec.style = r->style;
        rec.text = r->text;
        rec.font = r->font;
        rec.image = r->image;
        rec.checked = r->checked;
        rec.pressed = r->pressed;
        rec.enabled = r->enabled;
    }
    Dc dc = getDc(c);
    // Window coordinates, for the edit's border, which belongs to the window and not to its client
    // area.
    Dc whole = getWindowDc(c);
    const Rect client = clientRect(c);
    dc.selectFont(rec.font);
    const Point extent = dc.textExtent(rec.text);
    const int midY = (client.height() - extent.y) / 2;
    switch (rec.kind) {
    case ControlKind::Frame:
        drawFrame(dc, client, rgb(0, 0, 0));
        break;
    case ControlKind::Picture:
        if (rec.image) {
            Dc mem = createCompatibleDc(dc);
            mem.selectBitmap(rec.image);
            dc.bitBlt(0, 0, rec.image->width(), rec.image->height(), mem, 0, 0);
        }
        break;
    case ControlKind::Text: {
        // The dialog may choose the colours for each text control. With a hollow brush the
        // background is left alone, so what the dialog painted below shows through.
        const ControlColours cc = parent ? DialogAccess::colours(*parent, c) : ControlColours{};
        if (!cc.hollowBrush) dc.fillRect(client, cc.brush);
        dc.setTextColour(cc.text);
        dc.setBkColour(cc.background);
        dc.setBkMode(cc.mode);
        const int x = (rec.style & Style::Centre) ? (client.width() - extent.x) / 2 : 0;
        dc.textOut(x, (rec.style & Style::CentreImage) ? midY : 0, rec.text);
        break;
    }
    case ControlKind::Edit:
        dc.fillRect(client, rgb(255, 255, 255));
        if (rec.style & Style::Border) {
            const Rect w = windowRect(c);
            drawFrame(whole, {0, 0, w.width(), w.height()}, rgb(122, 122, 122));
        }
        dc.setBkMode(BkMode::Transparent);
        dc.textOut(2, midY, rec.text);
        break;
    case ControlKind::CheckBox: {
        const int box = 13, top = (client.height() - box) / 2;
        dc.fillRect({0, top, box, top + box}, rgb(255, 255, 255));
        drawFrame(dc, {0, top, box, top + box}, rgb(51, 51, 51));
        if (rec.checked) {
            // A short stroke down to the right and a long one up from where it ends, meeting at
            // (5, top + 8). Three passes one row apart make the tick three pixels thick.
            for (int k = 0; k < 3; ++k) {
                for (int i = 0; i < 3; ++i) dc.setPixel(3 + i, top + 6 + i + k - 1, rgb(0, 0, 0));
                for (int i = 0; i < 5; ++i) dc.setPixel(5 + i, top + 8 - i + k - 1, rgb(0, 0, 0));
            }
        }
        dc.setBkMode(BkMode::Transparent);
        dc.textOut(box + 4, midY, rec.text);
        break;
    }
    case ControlKind::DefaultButton:
        dc.fillRect(client, rec.pressed ? rgb(204, 228, 247) : rgb(225, 225, 225));
        drawFrame(dc, client, rgb(0, 120, 215));
        // A second frame one pixel further in gives the default button its two pixel border.
        drawFrame(dc, {1, 1, client.right - 1, client.bottom - 1}, rgb(0, 120, 215));
        dc.setBkMode(BkMode::Transparent);
        dc.textOut((client.width() - extent.x) / 2, midY, rec.text);
        break;
    }
}

}  // namespace detail
}  // namespace pui

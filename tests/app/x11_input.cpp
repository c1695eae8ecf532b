/*
 * Turns pointer, wheel and keyboard requests into XTEST events on a display connection of its own.
 * The constructor keeps that connection only when the server offers XTEST, so ok() has to be
 * checked first: the other calls use the display without a test. Text and shortcuts become key
 * presses and releases, with the pump run while the key is held.
 */
#include "tests/app/x11_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace gp::test {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

}  // namespace

X11Input::X11Input() {
    Display* d = XOpenDisplay(nullptr);
    int ev = 0, err = 0, major = 0, minor = 0;
    if (d && !XTestQueryExtension(d, &ev, &err, &major, &minor)) {
        XCloseDisplay(d);
        d = nullptr;
    }
    display_ = d;
}

X11Input::~X11Input() {
    if (display_) XCloseDisplay(dpy(display_));
}

void X11Input::sync() { XSync(dpy(display_), False); }

void X11Input::move(int x, int y) {
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(dpy(display_), -1, x, y, CurrentTime);
    sync();
}

void X11Input::button(bool down) {
    XTestFakeButtonEvent(dpy(display_), 1, down ? True : False, CurrentTime);
    sync();
}

void X11Input::wheel(int notches) {
    // A notch is a press and release of button 4 or 5: -3 clicks button 4 three times, and 0 sends
    // nothing.
    const unsigned b = notches > 0 ? 5 : 4;
    for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
        XTestFakeButtonEvent(dpy(display_), b, True, CurrentTime);
        XTestFakeButtonEvent(dpy(display_), b, False, CurrentTime);
    }
    sync();
}

void X11Input::key(unsigned long keysym, bool shift) {
    Display* d = dpy(display_);
    const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(d, keysym);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    // The press must have reached the server before the pump draws, or that frame could still miss
    // it.
    sync();
    if (pump_) pump_();
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    sync();
}

void X11Input::type(const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '.': key(XK_period); break;
            case '-': key(XK_minus); break;
            case '/': key(XK_slash); break;
            case '_': key(XK_underscore, true); break;
            case ' ': key(XK_space); break;
            // Keysyms of ASCII characters equal their codes. 'A' (0x41) sits on the same key as
            // 'a', so capitals need Shift held.
            default: key(static_cast<unsigned char>(c), c >= 'A' && c <= 'Z'); break;
        }
    }
}

void X11Input::pressReturn() { key(XK_Return); }

void X11Input::ctrl(unsigned long keysym) {
    Display* d = dpy(display_);
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    sync();
    if (pump_) pump_();
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    sync();
}

void X11Input::selectAll() { ctrl(XK_a); }

}  // namespace gp::test

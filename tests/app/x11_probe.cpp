/*
 * Looks at the windows of an X display from outside the program that owns them, and asks them to
 * close, move, take focus or take keys. A caller normally gets a window id from findWindow and
 * passes it to the other calls. Xlib reports many failures only later, through a handler, so the
 * calls that change something note a shared error counter, send, sync and compare. Apart from
 * findWindow and windowManagerName, the calls that use the display need it to be open. Pictures
 * come out as RGBA bytes, which the two free functions at the end store or measure.
 */
#include "tests/app/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace gp::test {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Requests that failed. A window can vanish or change size between the
// requests of one look (XQueryTree, then XGetWindowAttributes or XGetImage):
// Xlib's default handler would end the process on that BadWindow or
// BadMatch. Ours counts it, and the request's caller gets its failure.
std::atomic<unsigned> g_failedRequests{0};

// Xlib ignores the returned value; returning at all is what keeps the process running. No X
// request may be made from in here.
int countError(Display*, XErrorEvent*) {
    ++g_failedRequests;
    return 0;
}

// Sends what is queued and waits for the server: true when none of it failed.
bool flushedWithoutError(Display* d, unsigned before) {
    // After XSync the server has handled the queued requests, so their errors have already been
    // counted. False leaves received events in the queue.
    XSync(d, False);
    return g_failedRequests.load() == before;
}

}  // namespace

X11Probe::X11Probe() {
    // Xvfb resets when its last client leaves (the previous test's program
    // and probe) and refuses connections meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Tries every 50 ms for up to 30 s. With DISPLAY unset there is a single attempt, and display_
    // stays null when none succeeds.
    while (!(display_ = XOpenDisplay(nullptr)) && std::getenv("DISPLAY") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Xlib has one error handler for the whole process, not one for each connection, which is why
    // the counter is a global.
    XSetErrorHandler(countError);
}

X11Probe::~X11Probe() {
    if (display_) XCloseDisplay(dpy(display_));
}

// Prefers the UTF-8 name, of which it reads up to 1024 units of 4 bytes. A missing or empty one,
// or one stored under another type, leaves the result empty and leads to the older WM_NAME.
std::string X11Probe::title(unsigned long window) {
    std::string result;
    Atom utf8 = XInternAtom(dpy(display_), "UTF8_STRING", False);
    Atom netName = XInternAtom(dpy(display_), "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy(display_), window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        result.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (result.empty()) {
        char* name = nullptr;
        if (XFetchName(dpy(display_), window, &name) && name) {
            result = name;
            XFree(name);
        }
    }
    return result;
}

// Both strings are cleared first, so they are empty when the window has no class hint. Xlib
// allocates the two names separately, and each is freed here after copying.
bool X11Probe::wmClass(unsigned long window, std::string& instance, std::string& className) {
    instance.clear();
    className.clear();
    XClassHint hint{};
    if (!XGetClassHint(dpy(display_), window, &hint)) return false;
    if (hint.res_name) instance = hint.res_name;
    if (hint.res_class) className = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

// Delivers the picture with the largest area; of equal ones the first wins. The outputs stay
// untouched when it returns false.
bool X11Probe::icon(unsigned long window, std::vector<uint8_t>& rgba, int& width, int& height) {
    const Atom netIcon = XInternAtom(dpy(display_), "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy(display_), window, netIcon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return false;
    // Pictures one after another: width, height, then ARGB pixels, each in
    // one long of the client side.
    const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
    size_t best = 0, bestArea = 0;
    // Only format 32 data arrives as longs. For a 16x16 and a 32x32 picture, at goes 0, 258, 1284,
    // and 1284 is also the count, so the loop ends there.
    for (size_t at = 0; format == 32 && at + 2 <= count;) {
        const size_t area = static_cast<size_t>(v[at]) * v[at + 1];
        // A picture that claims more pixels than were read ends the walk, which keeps the copy
        // below inside the data. Larger pictures found before it still count.
        if (area == 0 || at + 2 + area > count) break;
        if (area > bestArea) {
            best = at;
            bestArea = area;
        }
        at += 2 + area;
    }
    if (bestArea > 0) {
        width = static_cast<int>(v[best]);
        height = static_cast<int>(v[best + 1]);
        rgba.resize(bestArea * 4);
        for (size_t i = 0; i < bestArea; ++i) {
            const unsigned long p = v[best + 2 + i];
            // ARGB becomes RGBA: 0x80112233 is stored as 0x11, 0x22, 0x33, 0x80.
            rgba[i * 4 + 0] = static_cast<uint8_t>(p >> 16);
            rgba[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
            rgba[i * 4 + 2] = static_cast<uint8_t>(p);
            rgba[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
        }
    }
    XFree(data);
    return bestArea > 0;
}

// Gives 0 when the window is gone; capture takes a depth of 32 to mean that the pixels carry
// alpha.
int X11Probe::depth(unsigned long window) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy(display_), window, &a) ? a.depth : 0;
}

// Searches depth first from the root, because a window manager may have put the program's window
// inside a frame. Returns the first visible window whose title starts with the prefix, or 0. A pid
// of 0 or less accepts a window of any process.
unsigned long X11Probe::findWindow(const std::string& prefix, int pid) {
    if (!display_) return 0;
    const Atom pidAtom = XInternAtom(dpy(display_), "_NET_WM_PID", False);
    auto ofPid = [&](Window w) {
        if (pid <= 0) return true;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool match = false;
        if (XGetWindowProperty(dpy(display_), w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            // Xlib hands out each 32-bit item as a long, even where a long has 64 bits, so it must
            // be read as one.
            match = format == 32 && count == 1 &&
                    *reinterpret_cast<const unsigned long*>(data) == static_cast<unsigned long>(pid);
            XFree(data);
        }
        return match;
    };
    std::function<unsigned long(Window)> walk = [&](Window w) -> unsigned long {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        // A window that vanished during the walk counts as having no match, and the search goes on
        // with its siblings.
        if (!XQueryTree(dpy(display_), w, &root, &parent, &children, &n)) return 0;
        unsigned long found = 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            // The cheap visibility test comes first, and rfind at position 0 compares only the
            // start of the title. A child that fails any test is searched for matches below it.
            if (XGetWindowAttributes(dpy(display_), children[i], &a) && a.map_state == IsViewable &&
                title(children[i]).rfind(prefix, 0) == 0 && ofPid(children[i])) {
                found = children[i];
            } else {
                found = walk(children[i]);
            }
        }
        if (children) XFree(children);
        return found;
    };
    return walk(DefaultRootWindow(dpy(display_)));
}

// Copies the window's current pixels as rows of RGBA from the top down. Returns false with the
// outputs unchanged when the window is gone or the server refuses the image, as it does for a
// window that is not viewable.
bool X11Probe::capture(unsigned long window, std::vector<uint8_t>& rgba, int& width, int& height) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy(display_), window, &a)) return false;
    XImage* img = XGetImage(dpy(display_), window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return false;
    width = a.width;
    height = a.height;
    const bool argb = a.depth == 32;
    // Filling with 255 makes the picture opaque; alpha is overwritten only for windows of depth
    // 32.
    rgba.assign(static_cast<size_t>(width) * height * 4, 255);
    // The usual 32-bit layout is read straight from the image's rows: a
    // capture is polled while the program works, and a call per pixel would
    // take the cores the program needs.
    const bool plain32 = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xff0000 &&
                         img->green_mask == 0xff00 && img->blue_mask == 0xff;
    if (plain32) {
        for (int y = 0; y < height; ++y) {
            // The step between rows is bytes_per_line, since image rows can be padded beyond width
            // * 4.
            const auto* row = reinterpret_cast<const uint8_t*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line;
            uint8_t* o = &rgba[static_cast<size_t>(y) * width * 4];
            for (int x = 0; x < width; ++x, row += 4, o += 4) {
                // With the low byte first, a pixel lies in memory as blue, green, red, alpha, so
                // red and blue change places.
                o[0] = row[2];
                o[1] = row[1];
                o[2] = row[0];
                if (argb) o[3] = row[3];
            }
        }
        // Frees the pixel data along with the image, so row must not be used afterwards.
        XDestroyImage(img);
        return true;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // XGetPixel resolves the image's byte order and pixel size, so the masks apply to p
            // directly.
            const unsigned long p = XGetPixel(img, x, y);
            uint8_t* o = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            o[0] = static_cast<uint8_t>((p & img->red_mask) >> 16);
            o[1] = static_cast<uint8_t>((p & img->green_mask) >> 8);
            o[2] = static_cast<uint8_t>(p & img->blue_mask);
            if (argb) o[3] = static_cast<uint8_t>(p >> 24);
        }
    }
    XDestroyImage(img);
    return true;
}

// Addresses the window itself; with an empty event mask the server passes the message to the
// client that created it. True means the message was accepted, not that the window has closed.
bool X11Probe::requestClose(unsigned long window) {
    return sendClientMessage(window, window, "WM_PROTOCOLS",
                             static_cast<long>(XInternAtom(dpy(display_), "WM_DELETE_WINDOW", False)), CurrentTime,
                             NoEventMask);
}

// Goes to the root window, where the window manager listens through the substructure masks, while
// the event still names the window to close. Closing is then up to the window manager.
bool X11Probe::requestManagedClose(unsigned long window) {
    // The request's time, then its source: a pager or the user.
    return sendClientMessage(DefaultRootWindow(dpy(display_)), window, "_NET_CLOSE_WINDOW", CurrentTime, 2,
                             SubstructureRedirectMask | SubstructureNotifyMask);
}

bool X11Probe::sendClientMessage(unsigned long to, unsigned long window, const char* type, long first, long second,
                                 long mask) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy(display_), type, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = first;
    ev.xclient.data.l[1] = second;
    // A bad window shows up only as a later error, so the counter has to be read before the send.
    const unsigned before = g_failedRequests.load();
    const bool sent = XSendEvent(dpy(display_), to, False, mask, &ev) != 0;
    // The flush stands first so that it runs even when the send returned 0.
    return flushedWithoutError(dpy(display_), before) && sent;
}

// The root's property names a check window, and that window carries the manager's name. Empty when
// there is no display, no such property or no living check window.
std::string X11Probe::windowManagerName() {
    if (!display_) return {};
    auto property = [this](Window w, const char* name, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(dpy(display_), w, XInternAtom(dpy(display_), name, False), 0, 256, False, type, &actual,
                               &format, &count, &after, &data) == Success &&
            data) {
            // Items of format 32 take a whole long each on the client side, so one window id gives
            // sizeof(long) bytes; format 8 text gives one byte per item.
            out.assign(reinterpret_cast<const char*>(data), format == 32 ? count * sizeof(long) : count * (format / 8));
            XFree(data);
        }
        return out;
    };
    const std::string check = property(DefaultRootWindow(dpy(display_)), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.size() < sizeof(long)) return {};
    const Window wm = static_cast<Window>(*reinterpret_cast<const unsigned long*>(check.data()));
    const unsigned before = g_failedRequests.load();
    std::string name = property(wm, "_NET_WM_NAME", XInternAtom(dpy(display_), "UTF8_STRING", False));
    // A check window left by a window manager that has gone.
    if (!flushedWithoutError(dpy(display_), before)) return {};
    return name;
}

// True says that the server took the request without error. A window manager may still choose
// another place or size, which geometry can tell.
bool X11Probe::moveResize(unsigned long window, int x, int y, int width, int height) {
    const unsigned before = g_failedRequests.load();
    const bool ok = XMoveResizeWindow(dpy(display_), window, x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height)) != 0;
    return flushedWithoutError(dpy(display_), before) && ok;
}

bool X11Probe::raise(unsigned long window) {
    const unsigned before = g_failedRequests.load();
    const bool ok = XRaiseWindow(dpy(display_), window) != 0;
    return flushedWithoutError(dpy(display_), before) && ok;
}

bool X11Probe::focus(unsigned long window) {
    const unsigned before = g_failedRequests.load();
    // Focusing a window that is not viewable is an error at the server, which the counter turns
    // into false.
    XSetInputFocus(dpy(display_), window, RevertToParent, CurrentTime);
    return flushedWithoutError(dpy(display_), before);
}

unsigned long X11Probe::focused() {
    Window window = 0;
    int revert = 0;
    XGetInputFocus(dpy(display_), &window, &revert);
    // PointerRoot means that focus follows the pointer, so no particular window has it; that and
    // no focus at all both give 0.
    return window == PointerRoot ? 0 : window;
}

// Translating from the root to the root leaves the point as it is; the call serves for its child
// result. That is the root's direct child, so under a window manager it may be a frame, and 0 is
// bare background.
unsigned long X11Probe::windowAt(int x, int y) {
    const Window root = DefaultRootWindow(dpy(display_));
    int rx = 0, ry = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy(display_), root, root, x, y, &rx, &ry, &child)) return 0;
    return child;
}

bool X11Probe::geometry(unsigned long window, int& x, int& y, int& width, int& height) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy(display_), window, &a)) return false;
    Window child = 0;
    // Attributes give a position relative to the parent, so the window's origin is translated to
    // the root. Without borders, a window at 4,24 in a frame at 100,100 gives 104,124.
    if (!XTranslateCoordinates(dpy(display_), window, DefaultRootWindow(dpy(display_)), 0, 0, &x, &y, &child)) {
        return false;
    }
    width = a.width;
    height = a.height;
    return true;
}

// Sends the event straight to the window, whatever has the focus. The server's key state does not
// change, and ctrl only sets the modifier bit without pressing a Control key.
bool X11Probe::sendKey(unsigned long window, unsigned long keysym, bool press, bool ctrl) {
    XEvent ev{};
    ev.xkey.type = press ? KeyPress : KeyRelease;
    ev.xkey.display = dpy(display_);
    ev.xkey.window = window;
    ev.xkey.root = DefaultRootWindow(dpy(display_));
    ev.xkey.time = CurrentTime;
    ev.xkey.same_screen = True;
    ev.xkey.state = ctrl ? ControlMask : 0;
    ev.xkey.keycode = XKeysymToKeycode(dpy(display_), keysym);
    const long mask = press ? KeyPressMask : KeyReleaseMask;
    const unsigned before = g_failedRequests.load();
    // Keycode 0 means that no key of the current layout produces the keysym; nothing is sent and
    // the result is false.
    const bool sent = ev.xkey.keycode != 0 && XSendEvent(dpy(display_), window, True, mask, &ev) != 0;
    return flushedWithoutError(dpy(display_), before) && sent;
}

// Takes a picture as capture fills it: 4 bytes per pixel and no padding between rows.
bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height) {
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

// Counts the rows that hold some orange near 255,153,0, leaving out the left 400 columns and a 30
// pixel margin on the other sides. A picture too small for that area gives 0.
int readoutOrangeRows(const std::vector<uint8_t>& rgba, int width, int height) {
    const int x0 = 400, x1 = width - 30;
    int rows = 0;
    for (int y = 30; y < height - 30; ++y) {
        int n = 0;
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            if (std::abs(p[0] - 255) <= 40 && std::abs(p[1] - 153) <= 40 && p[2] <= 40) ++n;
        }
        // A row that is at least half orange is left out. At width 1000 the span is 570 pixels, so
        // 1 to 284 orange ones count and 285 do not.
        if (n > 0 && n < (x1 - x0) / 2) ++rows;
    }
    return rows;
}

}  // namespace gp::test

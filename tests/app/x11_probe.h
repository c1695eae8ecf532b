#pragma once
// Looks at other programs' windows on the X display: finds a top-level
// window by title, reads its title, takes a screenshot of it and asks it to
// close as a window manager would. A request about a window that has gone
// or changed meanwhile fails its call (no window, no capture); it never
// ends the process.
#include <cstdint>
#include <string>
#include <vector>

namespace gp::test {

class X11Probe {
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool ok() const { return display_ != nullptr; }
    // The first mapped window whose title begins with `prefix`, of process
    // `pid` (its _NET_WM_PID) when `pid` is above 0; 0 for none. A window of
    // an earlier or another run of the program may carry the same title.
    unsigned long findWindow(const std::string& prefix, int pid = 0);
    std::string title(unsigned long window);
    // WM_CLASS: the instance name, then the class name; both empty when unset.
    bool wmClass(unsigned long window, std::string& instance, std::string& className);
    // The largest picture of _NET_WM_ICON as RGBA, top row first; false when
    // the window has none.
    bool icon(unsigned long window, std::vector<uint8_t>& rgba, int& width, int& height);
    // The depth of the window's visual (32 for ARGB); 0 when unknown.
    int depth(unsigned long window);
    // RGBA pixels of the window, top row first. A window of depth 32 (an
    // ARGB visual, what a compositor blends) gives its own alpha; any other
    // depth gives 255.
    bool capture(unsigned long window, std::vector<uint8_t>& rgba, int& width, int& height);
    // Sends WM_DELETE_WINDOW.
    bool requestClose(unsigned long window);
    // Asks the window manager to close the window (_NET_CLOSE_WINDOW to the
    // root window, as its close box or a pager does).
    bool requestManagedClose(unsigned long window);
    // The name of the window manager that runs (_NET_WM_NAME of its
    // _NET_SUPPORTING_WM_CHECK window); "" when none does.
    std::string windowManagerName();
    // Moves and resizes the window as a window manager would (none runs
    // under Xvfb, so the request is applied as it is).
    bool moveResize(unsigned long window, int x, int y, int width, int height);
    // Puts the window above its siblings, as a click on it would under a
    // window manager.
    bool raise(unsigned long window);
    // Gives the window the keyboard focus, as a click into it would; the
    // window that has it (0 for none).
    bool focus(unsigned long window);
    unsigned long focused();
    // The top-level window that shows at a point of the screen, 0 for none.
    unsigned long windowAt(int x, int y);
    // The window's position on the screen and its size.
    bool geometry(unsigned long window, int& x, int& y, int& width, int& height);
    // Sends a key press or release (`keysym` an X keysym such as XK_g),
    // with the Control modifier in its state when `ctrl` is set.
    bool sendKey(unsigned long window, unsigned long keysym, bool press, bool ctrl);

private:
    // A ClientMessage about `window`, of format 32 with two values, sent to
    // `to` with event mask `mask`.
    bool sendClientMessage(unsigned long to, unsigned long window, const char* type, long first, long second,
                           long mask);
    void* display_ = nullptr;
};

bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);
// Rows of a window capture's readout area (right of the control column,
// inside the frames) that hold the readout's orange: digits stand tall, the
// dashes of the no-reading and not-connected states are a thin band. Rows
// mostly orange are a frame's top or bottom edge and do not count.
int readoutOrangeRows(const std::vector<uint8_t>& rgba, int width, int height);

}  // namespace gp::test

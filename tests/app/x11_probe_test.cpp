// The probe about a window that has gone: every call fails (no window, no
// capture) and the test process goes on, as when a window vanishes or is
// resized between the requests of one look.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/app/x11_probe.h"

namespace {

TEST(X11Probe, AWindowThatIsGoneFailsItsCallsAndEndsNothing) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 40, 30, 0, 0, 0);
    XStoreName(d, w, "gp-probe-gone");
    XMapWindow(d, w);
    XSync(d, False);
    XDestroyWindow(d, w);
    XSync(d, False);
    XCloseDisplay(d);

    std::vector<uint8_t> rgba;
    int width = 0, height = 0, px = 0, py = 0;
    EXPECT_FALSE(x.capture(w, rgba, width, height));
    EXPECT_EQ(x.depth(w), 0);
    EXPECT_EQ(x.title(w), "");
    EXPECT_FALSE(x.geometry(w, px, py, width, height));
    EXPECT_FALSE(x.moveResize(w, 10, 10, 50, 50));
    EXPECT_FALSE(x.requestClose(w));
    EXPECT_FALSE(x.sendKey(w, XK_g, true, false));
    EXPECT_EQ(x.findWindow("gp-probe-gone"), 0u);
}

}  // namespace

// The host's mirror of the panel window: a capture is published only once
// what the panel draws from its own worker covers its last paint, so the
// mirror never shows the dialog's bare black face in place of its screen.
#include <gtest/gtest.h>

#include <thread>

#include "panel/ui/window.h"
#include "panel_host/frame_mirror.h"
#include "q7/q7_panel_framebuffer.h"

namespace {

using gp::q7::FrameCopy;

// A dialog whose paint is its black face, as the panel's.
class Face : public pui::Dialog {
protected:
    void onPaint(pui::Dc& dc) override { dc.fillRect(pui::clientRect(hwnd()), pui::rgb(0, 0, 0)); }
};

TEST(Q7FrameMirror, PublishesOnlyWhatIsDrawnOverTheLastPaint) {
    std::vector<uint8_t> fb(gp::q7::kFramebufferSize);
    gp::q7::PanelFramebufferWriter writer(fb.data());
    writer.init();
    gp::q7host::FrameMirror mirror(writer);
    Face panel;
    pui::DialogTemplate t;
    t.units = {0, 0, 297, 177};
    ASSERT_TRUE(panel.create(t, 0));
    pui::showWindow(panel.hwnd(), true);

    uint32_t seen = 0;
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    auto published = [&] { return gp::q7::copyPanelFrame(fb.data(), seen, px, w, h) == FrameCopy::Copied; };
    auto green = [&](int x, int y) { return px[(static_cast<size_t>(y) * w + x) * 4 + 1]; };
    // The screen, drawn from another thread through a window context.
    auto drawScreen = [&](uint8_t g) {
        std::thread([&] { pui::getDc(panel.hwnd()).fillRect({20, 30, 120, 90}, pui::rgb(0, g, 0)); }).join();
    };

    // The first paint alone: nothing to publish.
    EXPECT_FALSE(mirror.capture(panel.hwnd()));
    EXPECT_FALSE(published());

    drawScreen(200);
    EXPECT_TRUE(mirror.capture(panel.hwnd()));
    ASSERT_TRUE(published());
    EXPECT_EQ(green(50, 50), 200);

    // A paint (a move, a click) covers the screen again: the capture, which
    // runs it, is held back until the next draw.
    pui::invalidate(panel.hwnd(), true);
    EXPECT_FALSE(mirror.capture(panel.hwnd()));
    EXPECT_FALSE(published());
    drawScreen(120);
    EXPECT_TRUE(mirror.capture(panel.hwnd()));
    ASSERT_TRUE(published());
    EXPECT_EQ(green(50, 50), 120);
}

}  // namespace

/*
 * Sets up the panel's static canvas for one test and reads back what was drawn there. The canvas
 * belongs to LcdCanvas and not to the scope object, so two scopes must not overlap in time.
 */
#include "tests/panel/canvas_kit.h"

#include "tests/testkit/testkit.h"

namespace gp::test {

using namespace gp::panel;

CanvasScope::CanvasScope() {
    LcdCanvas::dc = pui::createCompatibleDc(pui::Dc());
    LcdCanvas::dc.selectBitmap(pui::createCompatibleBitmap(LcdCanvas::dc, kLcdWidth, kLcdHeight));
    LcdCanvas::dc.fillRect({0, 0, kLcdWidth, kLcdHeight}, kLcdTransparentKey);
    LcdCanvas::target = &LcdCanvas::dc;
    LcdSetWindow(0, 0, 0, 0);
}

CanvasScope::~CanvasScope() {
    // Cleared first, since it points at the context replaced next.
    LcdCanvas::target = nullptr;
    LcdCanvas::dc = pui::Dc();
}

pui::ColorRef CanvasScope::pixel(int x, int y) const { return LcdCanvas::dc.getPixel(x, y); }

std::set<std::pair<int, int>> CanvasScope::drawn() const {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < kLcdHeight; ++y) {
        for (int x = 0; x < kLcdWidth; ++x) {
            // A pixel drawn in the key colour itself counts as undrawn.
            if (pixel(x, y) != kLcdTransparentKey) out.emplace(x, y);
        }
    }
    return out;
}

std::string CanvasScope::dump(const std::string& name) const {
    const std::string path = artifactFolder() + "/" + name + ".png";
    writeSurfacePng(*LcdCanvas::dc.bitmap(), path);
    return path;
}

}  // namespace gp::test

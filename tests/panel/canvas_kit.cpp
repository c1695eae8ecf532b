#include "tests/panel/canvas_kit.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <vector>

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
    LcdCanvas::target = nullptr;
    LcdCanvas::dc = pui::Dc();
}

pui::ColorRef CanvasScope::pixel(int x, int y) const { return LcdCanvas::dc.getPixel(x, y); }

std::set<std::pair<int, int>> CanvasScope::drawn() const {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < kLcdHeight; ++y) {
        for (int x = 0; x < kLcdWidth; ++x) {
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


bool writeSurfacePng(const pui::Surface& surface, const std::string& path) {
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(surface.width()) * surface.height() * 3);
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            const pui::ColorRef c = surface.row(y)[x];
            rgb.push_back(static_cast<uint8_t>(pui::redOf(c)));
            rgb.push_back(static_cast<uint8_t>(pui::greenOf(c)));
            rgb.push_back(static_cast<uint8_t>(pui::blueOf(c)));
        }
    }
    return stbi_write_png(path.c_str(), surface.width(), surface.height(), 3, rgb.data(), surface.width() * 3) != 0;
}

bool writeBgraPng(const uint8_t* bgra, int width, int height, const std::string& path) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace gp::test

#include "tests/panel/capture_kit.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <vector>

#include "tests/testkit/testkit.h"

namespace gp::test {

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

std::string dumpCapture(const pui::Capture& capture, const std::string& name) {
    const std::string path = artifactFolder() + "/" + name + ".png";
    writeBgraPng(capture.bgra.data(), capture.width, capture.height, path);
    return path;
}

pui::ColorRef capturePixel(const pui::Capture& capture, int x, int y) {
    const uint8_t* p = &capture.bgra[(static_cast<size_t>(y) * capture.width + x) * 4];
    return pui::rgb(p[2], p[1], p[0]);
}

}  // namespace gp::test

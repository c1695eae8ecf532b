/*
 * Repacks surface and capture pixels into the byte order the PNG writer expects, and checks
 * surfaces against stored pictures. Golden files are written and read back as three 8-bit
 * channels, so a surface matches the golden made from it. The two stb implementation macros place
 * the library code here, and no other source file linked into the same program may define them.
 */
#include "tests/panel/capture_kit.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cstdlib>
#include <memory>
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
    // Swaps blue and red and keeps green and alpha: 10 20 30 255 becomes 30 20 10 255.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

std::string compareWithGolden(const pui::Surface& surface, const std::string& name) {
    const std::string golden = std::string(GP_PANEL_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("GP_UPDATE_GOLDEN");
    // Only the exact value "1" switches to writing. It returns before any comparison, so a
    // successful write counts as a match whatever was drawn.
    if (update && std::string(update) == "1")
        return writeSurfacePng(surface, golden) ? "" : "cannot write " + golden;
    int w = 0, h = 0, channels = 0;
    // Asking for 3 channels converts the file to RGB whatever it holds, and the deleter frees the
    // pixels on every return below. A file that is absent or can't be decoded gives null.
    std::unique_ptr<uint8_t, void (*)(void*)> pixels(stbi_load(golden.c_str(), &w, &h, &channels, 3),
                                                       stbi_image_free);
    const std::string actual = artifactFolder() + "/" + name + "-actual.png";
    if (!pixels) {
        writeSurfacePng(surface, actual);
        return "no golden picture " + golden + " (GP_UPDATE_GOLDEN=1 writes it; this run: " + actual + ")";
    }
    // Must come before the loop, which uses the golden's width and height to index the surface
    // too.
    if (w != surface.width() || h != surface.height()) {
        writeSurfacePng(surface, actual);
        return "golden " + golden + " is " + std::to_string(w) + "x" + std::to_string(h);
    }
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* g = pixels.get() + (static_cast<size_t>(y) * w + x) * 3;
            const pui::ColorRef c = surface.row(y)[x];
            if (g[0] == pui::redOf(c) && g[1] == pui::greenOf(c) && g[2] == pui::blueOf(c)) continue;
            // The scan goes row by row, so this keeps the leftmost difference in the topmost
            // differing row.
            if (differing++ == 0) firstX = x, firstY = y;
        }
    }
    if (differing == 0) return "";
    writeSurfacePng(surface, actual);
    return std::to_string(differing) + " pixels differ from " + golden + ", the first at (" + std::to_string(firstX) +
           ", " + std::to_string(firstY) + "); this run: " + actual;
}

std::string dumpCapture(const pui::Capture& capture, const std::string& name) {
    const std::string path = artifactFolder() + "/" + name + ".png";
    writeBgraPng(capture.bgra.data(), capture.width, capture.height, path);
    return path;
}

pui::ColorRef capturePixel(const pui::Capture& capture, int x, int y) {
    // Rows follow each other without padding, 4 bytes a pixel. x must be below the width, or the
    // index lands in the next row.
    const uint8_t* p = &capture.bgra[(static_cast<size_t>(y) * capture.width + x) * 4];
    return pui::rgb(p[2], p[1], p[0]);
}

}  // namespace gp::test

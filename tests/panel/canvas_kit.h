#pragma once
// Test helpers for the panel canvas: a fresh canvas per test, the set of
// pixels drawn on it, and PNG dumps for review (capture_kit.h).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "panel/lcd/lcd_canvas.h"
#include "tests/panel/capture_kit.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

// Creates the canvas as the panel dialog does (a memory context with a
// 480 x 320 bitmap filled with the transparent key), makes it the pixel
// target and resets the pixel window; undoes all of it at the end.
class CanvasScope {
public:
    CanvasScope();
    ~CanvasScope();
    CanvasScope(const CanvasScope&) = delete;
    CanvasScope& operator=(const CanvasScope&) = delete;

    pui::ColorRef pixel(int x, int y) const;
    // Every canvas pixel that no longer holds the transparent key.
    std::set<std::pair<int, int>> drawn() const;
    // Writes the canvas to <artifact folder>/<name>.png; returns the path.
    std::string dump(const std::string& name) const;
};

// The canvas against tests/panel/golden/<name>.png (see compareWithGolden),
// also dumped beside the test artifacts for review.
inline void expectCanvasMatchesGolden(const std::string& name) {
    const pui::Surface& canvas = *gp::panel::LcdCanvas::dc.bitmap();
    writeSurfacePng(canvas, artifactFolder() + "/" + name + ".png");
    const std::string diff = compareWithGolden(canvas, name);
    EXPECT_TRUE(diff.empty()) << diff;
}

}  // namespace gp::test

#pragma once
// Test helpers for pictures of the panel window layer: PNG dumps of
// surfaces and host captures, and pixels of a capture. They need only the
// window layer, so a test that opens libQ7GUI.so with dlopen uses them too.
#include <cstdint>
#include <string>

#include "panel/ui/gdi.h"
#include "panel/ui/host_view.h"

namespace gp::test {

// Writes a surface as an opaque RGB PNG.
bool writeSurfacePng(const pui::Surface& surface, const std::string& path);
// Writes BGRA bytes (as the host's capture gives them) as an RGBA PNG.
bool writeBgraPng(const uint8_t* bgra, int width, int height, const std::string& path);
// Writes a capture to <artifact folder>/<name>.png; returns the path.
std::string dumpCapture(const pui::Capture& capture, const std::string& name);
// Compares a surface with tests/panel/golden/<name>.png: empty when every
// pixel matches, else what differs (the surface is then dumped beside the
// artifacts as <name>-actual.png). With GP_UPDATE_GOLDEN=1 in the
// environment the golden file is written instead.
std::string compareWithGolden(const pui::Surface& surface, const std::string& name);
// The colour of a capture's pixel (alpha dropped).
pui::ColorRef capturePixel(const pui::Capture& capture, int x, int y);

}  // namespace gp::test

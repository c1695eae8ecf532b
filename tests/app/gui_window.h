#pragma once
// A real GLFW window with an OpenGL 3.3 core context and the ImGui backends,
// for tests under Xvfb, plus framebuffer read-back.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/testkit/testkit.h"

struct GLFWwindow;

namespace gp::test {

class GuiWindow {
public:
    GuiWindow(int width, int height);
    ~GuiWindow();
    GuiWindow(const GuiWindow&) = delete;
    GuiWindow& operator=(const GuiWindow&) = delete;

    bool ok() const { return window_ != nullptr; }
    GLFWwindow* window() const { return window_; }

    // One frame: new ImGui frame, `draw`, render, read back (unless
    // `readBack` is false), swap.
    void frame(const std::function<void()>& draw, bool readBack = true);
    // Whether the last frame drew anything other than the frame before it.
    bool lastFrameChanged() const { return changed_; }
    // RGBA pixels of the last frame, top row first.
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Pixels inside [x0,x1)x[y0,y1) within `tolerance` of the colour.
    int countNear(uint8_t r, uint8_t g, uint8_t b, int tolerance, int x0 = 0, int y0 = 0, int x1 = -1,
                  int y1 = -1) const;
    bool savePng(const std::string& path) const;
    // Resizes the window and waits until its framebuffer has the size: the X
    // server, with no window manager, always gives it, however long a loaded
    // machine takes (the test's own time-out bounds the wait).
    void resize(int width, int height);
    // What each frame clears to (the opaque default background at first).
    void setClearColour(float r, float g, float b, float a) { clear_[0] = r, clear_[1] = g, clear_[2] = b, clear_[3] = a; }

private:
    GLFWwindow* window_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> readBack_;  // bottom row first, as GL reads it
    float clear_[4] = {0.114f, 0.114f, 0.125f, 1.0f};
    uint64_t fingerprint_ = 0;
    bool changed_ = true;
};

}  // namespace gp::test

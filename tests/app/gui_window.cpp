/*
 * Drives ImGui through a real GLFW window and keeps a top-down copy of the drawn pixels in memory,
 * which tests count colours in or write out as PNG. Construction stops early when GLFW or the
 * window fails, leaving the window null, so ok() has to hold before a frame or a resize. Colour
 * counts and PNGs use the last pixels read back, so such a frame must come first.
 */
#include "tests/app/gui_window.h"

#include "app/window/draw_fingerprint.h"
#include "tests/app/imgui_context.h"
#include "tests/app/pixel_count.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>

namespace gp::test {

GuiWindow::GuiWindow(int width, int height) {
    if (!glfwInit()) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    window_ = glfwCreateWindow(width, height, "gui test", nullptr, nullptr);
    if (!window_) return;
    glfwMakeContextCurrent(window_);
    // No wait for the display's refresh at each swap, so frames run as fast as they are drawn.
    glfwSwapInterval(0);
    createImGuiContext();
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init("#version 330");
}

GuiWindow::~GuiWindow() {
    if (window_) {
        // The backends go before the ImGui context they are attached to, and the window last, as
        // the GL objects are freed through its context.
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        glfwDestroyWindow(window_);
    }
    glfwTerminate();
}

void GuiWindow::frame(const std::function<void()>& draw, bool readBack) {
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    glfwGetFramebufferSize(window_, &width_, &height_);
    // The draw data is complete only after Render(), and the framebuffer size just fetched is part
    // of the comparison.
    const uint64_t fingerprint = drawFingerprint(*ImGui::GetDrawData(), clear_, width_, height_);
    changed_ = fingerprint != fingerprint_;
    fingerprint_ = fingerprint;
    glViewport(0, 0, width_, height_);
    glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!readBack) {
        glfwSwapBuffers(window_);
        return;
    }
    // Both buffers live as long as the window: a frame's worth of fresh
    // zeroed pages each frame would cost more than the drawing.
    readBack_.resize(static_cast<size_t>(width_) * height_ * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, readBack_.data());
    pixels_.resize(readBack_.size());
    const size_t row = static_cast<size_t>(width_) * 4;
    for (int y = 0; y < height_; ++y) {
        // Turns GL's bottom-up rows over: at height 3, row 0 is copied from row 2.
        std::copy_n(&readBack_[(height_ - 1 - y) * row], row, &pixels_[y * row]);
    }
    // Swapped only after the read, since the back buffer's content is undefined afterwards.
    glfwSwapBuffers(window_);
}

int GuiWindow::countNear(uint8_t r, uint8_t g, uint8_t b, int tol, int x0, int y0, int x1, int y1) const {
    // A negative x1 or y1 stands for the full width or height.
    return countNearColourIn(pixels_, width_, height_, x0, y0, x1 < 0 ? width_ : x1, y1 < 0 ? height_ : y1, r, g, b,
                             tol);
}

void GuiWindow::resize(int width, int height) {
    glfwSetWindowSize(window_, width, height);
    int w = 0, h = 0;
    for (;;) {
        glfwPollEvents();
        glfwGetFramebufferSize(window_, &w, &h);
        if (w == width && h == height) return;
        glfwWaitEventsTimeout(0.01);
    }
}

bool GuiWindow::savePng(const std::string& path) const {
    return stbi_write_png(path.c_str(), width_, height_, 4, pixels_.data(), width_ * 4) != 0;
}


}  // namespace gp::test

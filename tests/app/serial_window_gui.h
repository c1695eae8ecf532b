#pragma once
// A renderer on the serial worker in a real window under Xvfb, its forced
// port a link in a private profile folder to a simulator's terminal, worked
// with real pointer and keyboard input (XTEST). A failure prints what the
// worker and the renderer logged.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "acquisition/serial_thread.h"
#include "app/ui_renderer.h"
#include "common/log.h"
#include "tests/app/gui_window.h"
#include "tests/app/isolated_hooks.h"
#include "tests/app/paced_frames.h"
#include "tests/app/x11_input.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

template <class Base = ::testing::Test>
class SerialWindowGui : public Base {
protected:
    SerialWindowGui(int width, int height) : width_(width), height_(height) {}
    void SetUp() override {
        win = std::make_unique<GuiWindow>(width_, height_);
        ASSERT_TRUE(win->ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
        input = std::make_unique<X11Input>();
        ASSERT_TRUE(input->ok()) << "no XTEST on the display";
        input->setPump([this] { frames(2); });
    }
    // The window and the input go here, before a display the test itself
    // started.
    void TearDown() override {
        if (this->HasFailure())
            for (const auto& t : capture.texts()) std::fprintf(stderr, "log: %s\n", t.c_str());
        ui.reset();
        if (serial) serial->stop();
        input.reset();
        win.reset();
    }
    // The renderer with the serial worker, forced to the link to `slavePath`.
    void start(const std::string& slavePath, RendererHooks hooks = isolatedHooks()) {
        std::filesystem::create_symlink(slavePath, link);
        serial = std::make_unique<SerialThread>(state, queue);
        DeviceWorkers workers;
        workers.serial = bindSerialWorker(*serial);
        ui = std::make_unique<UIRenderer>(state, queue, workers, deviceConnected, ImGui::GetIO(), hooks);
        ui->window = win->window();
        ui->setForcedPort(link);
    }

    // One pass of the frame loop.
    virtual void frame() { win->frame([this] { ui->render(); }); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    bool frameUntil(const std::function<bool()>& cond, int seconds = 30) {
        return framesUntil(*win, [this] { frame(); }, cond, std::chrono::seconds(seconds));
    }

    // The control column's item drawn with `label`; null when none was.
    const DrawnItem* item(const std::string& label) const {
        for (const auto& it : ui->drawn.columnItems)
            if (it.label == label) return &it;
        return nullptr;
    }
    // Points at the item, `fraction` of its width from the left, and clicks
    // it with the left button.
    void click(const std::string& label, float fraction = 0.5f) {
        frames(2);
        const auto* it = item(label);
        ASSERT_NE(it, nullptr) << label;
        int wx = 0, wy = 0;
        glfwGetWindowPos(win->window(), &wx, &wy);
        input->move(wx + static_cast<int>(it->min.x + (it->max.x - it->min.x) * fraction),
                    wy + static_cast<int>((it->min.y + it->max.y) / 2));
        frames(2);
        input->button(true);
        frames(2);
        input->button(false);
        frames(2);
    }

    gp::log::Capture capture;
    TempDir home;
    ScopedEnv profile{"USERPROFILE", home.path()};
    std::string link = home.file("ttySIM");
    std::unique_ptr<GuiWindow> win;
    std::unique_ptr<X11Input> input;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> deviceConnected{false};
    std::unique_ptr<SerialThread> serial;
    std::unique_ptr<UIRenderer> ui;

private:
    int width_, height_;
};

}  // namespace gp::test

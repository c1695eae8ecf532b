#pragma once
// Real mouse and keyboard input on the X display through the XTEST
// extension: the events reach a window as a person's would. Coordinates are
// the screen's. Every call returns once the server has taken the events.
// A window that samples key state once per frame (Dear ImGui) misses a key
// pressed and released between two frames: the pump, run between a key's
// press and release, draws frames there.
#include <functional>
#include <string>

namespace gp::test {

class X11Input {
public:
    X11Input();
    ~X11Input();
    X11Input(const X11Input&) = delete;
    X11Input& operator=(const X11Input&) = delete;

    bool ok() const { return display_ != nullptr; }
    void setPump(std::function<void()> pump) { pump_ = std::move(pump); }
    void move(int x, int y);
    // Left button down or up where the pointer is.
    void button(bool down);
    // Wheel notches: positive scrolls down.
    void wheel(int notches);
    // Types printable ASCII text key by key.
    void type(const std::string& text);
    void pressReturn();
    // Ctrl and the key of `keysym` (an X keysym such as XK_o).
    void ctrl(unsigned long keysym);
    // Ctrl+A.
    void selectAll();

private:
    void key(unsigned long keysym, bool shift = false);
    void sync();
    void* display_ = nullptr;
    std::function<void()> pump_;
};

}  // namespace gp::test

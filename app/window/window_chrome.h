#pragma once
// The overlay window's chrome and geometry, driven by the frame loop: the
// decoration that follows OBS mode, the size and position the renderer asks
// for (kept inside the monitor's work area), and the geometry it stores.
struct GLFWwindow;
class UIRenderer;

class WindowChrome {
public:
    // Places the window where the renderer's stored geometry says and
    // applies the decoration of its current mode.
    WindowChrome(GLFWwindow* window, UIRenderer& ui);

    // Before the frame: the pending size and position, then the geometry to
    // store.
    void beforeFrame();
    // After the renderer's frame: a mode switch re-decorates the window and
    // keeps its place; pending size and position land on top.
    void afterFrame();
    // At shutdown: stores the geometry and saves the configuration; the
    // line with the window size says whether the save held. True when saved.
    bool saveAtExit();
    // The refresh rate of the monitor the window is on; 0 when unknown.
    int refreshHz() const;

private:
    void applyPendingResize(bool& applied);
    bool applyPendingPos();
    void storeGeometry();

    GLFWwindow* window_;
    UIRenderer& ui_;
    bool prevObs_;
    bool prevTransparent_;
};

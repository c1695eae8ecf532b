/*
 * Applies the renderer's wishes to the GLFW window and reports the window's real geometry back to
 * it. Before a frame, pending sizes and positions are applied and the result is stored; after it,
 * a change of OBS or transparent mode since the last frame re-decorates the window, and pending
 * requests are applied again. Sizes requested by the renderer pass through one path that leaves
 * the maximised state and clamps to the work area. The previous mode flags are the state that
 * makes a switch visible, so they are updated at the end of afterFrame().
 */
#include "app/window/window_chrome.h"

#include <GLFW/glfw3.h>

#include <string>

#include "app/ui_renderer.h"
#include "common/log.h"

namespace {

void applyDecoration(GLFWwindow* window, bool obsMode, bool /*transparent*/) {
    // The dark caption of the transparent mode has no portable equivalent;
    // the window manager keeps its own look.
    glfwSetWindowAttrib(window, GLFW_DECORATED, obsMode ? GLFW_FALSE : GLFW_TRUE);
}

void restoreIfMaximized(GLFWwindow* window) {
    if (glfwGetWindowAttrib(window, GLFW_MAXIMIZED)) glfwRestoreWindow(window);
}

// The monitor holding the window's centre, else the primary one.
GLFWmonitor* monitorOf(GLFWwindow* window) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    glfwGetWindowPos(window, &wx, &wy);
    glfwGetWindowSize(window, &ww, &wh);
    // The centre decides, so a window straddling two monitors belongs to the one holding its
    // middle: x 1800 and width 400 give 2000, which is past a work area spanning 0 to 1919.
    const int cx = wx + ww / 2, cy = wy + wh / 2;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int mx = 0, my = 0, mw = 0, mh = 0;
        glfwGetMonitorWorkarea(monitors[i], &mx, &my, &mw, &mh);
        if (cx >= mx && cx < mx + mw && cy >= my && cy < my + mh) return monitors[i];
    }
    return glfwGetPrimaryMonitor();
}

void clampSizeToWorkArea(GLFWwindow* window, int& width, int& height) {
    GLFWmonitor* monitor = monitorOf(window);
    if (!monitor) return;
    int x = 0, y = 0, workW = 0, workH = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &workW, &workH);
    // A work area of 200 pixels or less on an axis is not used as a limit, so an empty one
    // reported by GLFW cannot shrink the window to nothing.
    if (workW > 200 && width > workW) width = workW;
    if (workH > 200 && height > workH) height = workH;
}

void resizeWithinWorkArea(GLFWwindow* window, int w, int h) {
    // Restored first, since a maximised window's size belongs to the window manager and the new
    // size is meant for the normal state.
    restoreIfMaximized(window);
    clampSizeToWorkArea(window, w, h);
    glfwSetWindowSize(window, w, h);
}

// Position and size to store: a minimised (or tiny) window keeps its last
// real position and size.
void geometryToSave(const UIRenderer& ui, GLFWwindow* window, int& x, int& y, int& w, int& h) {
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    // The stored values are replaced as a set, so a position is never paired with a size from
    // another moment.
    if (w <= 99 || h <= 99 || glfwGetWindowAttrib(window, GLFW_ICONIFIED)) {
        x = ui.settings.windowX;
        y = ui.settings.windowY;
        w = ui.settings.windowWidth;
        h = ui.settings.windowHeight;
    }
}

}  // namespace

WindowChrome::WindowChrome(GLFWwindow* window, UIRenderer& ui)
    : window_(window), ui_(ui), prevObs_(ui.settings.obsMode), prevTransparent_(ui.settings.bg_transparent) {
    gp::log::status("Restoring window state...");
    // Position goes before size because the clamp below picks its monitor from where the window
    // is.
    if (ui.settings.windowX >= 0 && ui.settings.windowY >= 0) glfwSetWindowPos(window, ui.settings.windowX, ui.settings.windowY);
    if (ui.settings.windowWidth > 0 && ui.settings.windowHeight > 0) resizeWithinWorkArea(window, ui.settings.windowWidth, ui.settings.windowHeight);
    applyDecoration(window, prevObs_, prevTransparent_);
}

// Sets `applied` to true when a size was pending and otherwise leaves it alone, so the caller must
// start it at false. The request is cleared once used, or it would be repeated on the next frame.
void WindowChrome::applyPendingResize(bool& applied) {
    int w = 0, h = 0;
    if (!ui_.getPendingResize(w, h)) return;
    resizeWithinWorkArea(window_, w, h);
    ui_.clearPendingResize();
    applied = true;
}

bool WindowChrome::applyPendingPos() {
    int x = 0, y = 0;
    if (!ui_.getPendingPos(x, y)) return false;
    glfwSetWindowPos(window_, x, y);
    ui_.clearPendingPos();
    return true;
}

void WindowChrome::storeGeometry() {
    int x = 0, y = 0, w = 0, h = 0;
    geometryToSave(ui_, window_, x, y, w, h);
    ui_.saveWindowState(x, y, w, h);
}

void WindowChrome::beforeFrame() {
    bool resized = false;
    applyPendingResize(resized);
    applyPendingPos();
    // Stored last, so the geometry is read after the pending requests have been made.
    storeGeometry();
}

void WindowChrome::afterFrame() {
    const bool obs = ui_.settings.obsMode;
    const bool transparent = ui_.settings.bg_transparent;
    bool chromeApplied = false;
    int keepX = 0, keepY = 0, keepW = 0, keepH = 0;
    if (obs != prevObs_ || transparent != prevTransparent_) {
        // Read before the decoration changes, since adding or removing the frame can make the
        // window manager move or resize the window.
        glfwGetWindowPos(window_, &keepX, &keepY);
        glfwGetWindowSize(window_, &keepW, &keepH);
        applyDecoration(window_, obs, transparent);
        // Outside a switch, a window that lacks its frame in normal mode gets it back, with no
        // geometry to restore.
        chromeApplied = true;
    } else if (!obs && !glfwGetWindowAttrib(window_, GLFW_DECORATED)) {
        applyDecoration(window_, false, transparent);
    }
    bool resized = false;
    applyPendingResize(resized);
    // The pending position is tried first in the condition so that it is applied whether or not
    // the mode changed. If there is one, the kept geometry is dropped; if only a size was pending,
    // the old position is put back and the new size stays.
    if (!applyPendingPos() && chromeApplied) {
        glfwSetWindowPos(window_, keepX, keepY);
        if (!resized) {
            clampSizeToWorkArea(window_, keepW, keepH);
            glfwSetWindowSize(window_, keepW, keepH);
        }
    }
    prevObs_ = obs;
    prevTransparent_ = transparent;
}

bool WindowChrome::saveAtExit() {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    // The same limit as in geometryToSave: 100x100 is real, 99x400 is not and falls back to the
    // stored geometry.
    const bool real = w > 99 && h > 99;
    if (!real) {
        geometryToSave(ui_, window_, x, y, w, h);
        gp::log::status("Window minimized/invalid, using last size " + std::to_string(w) + "x" + std::to_string(h));
    }
    ui_.saveWindowState(x, y, w, h);
    // Said only once the file holds it; a failed save has said why.
    const bool saved = ui_.saveConfigNow();
    if (real && saved) gp::log::status("Config saved with window " + std::to_string(w) + "x" + std::to_string(h));
    else if (!saved) gp::log::status("Config not saved with window " + std::to_string(w) + "x" + std::to_string(h));
    return saved;
}

int WindowChrome::refreshHz() const {
    GLFWmonitor* monitor = monitorOf(window_);
    // GLFW can return no monitor or no mode, for instance with every display unplugged; both end
    // as 0.
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    return mode ? mode->refreshRate : 0;
}

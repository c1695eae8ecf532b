/*
 * Takes a fresh snapshot from GLFW on each call and keeps nothing. Monitor indices refer to GLFW's
 * list at that moment, so they can go stale when a monitor is plugged in or removed.
 */
#include "app/window/monitor_layout.h"

#include <GLFW/glfw3.h>

MonitorLayout queryMonitorLayout(GLFWwindow* window) {
    MonitorLayout out;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    // Null for a window that is not full screen, which then matches no monitor in the loop.
    GLFWmonitor* full = window ? glfwGetWindowMonitor(window) : nullptr;
    for (int i = 0; monitors && i < count; ++i) {
        MonitorInfo m;
        glfwGetMonitorPos(monitors[i], &m.x, &m.y);
        // Without a video mode the size keeps MonitorInfo's defaults.
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
            m.width = mode->width;
            m.height = mode->height;
        }
        glfwGetMonitorWorkarea(monitors[i], &m.workX, &m.workY, &m.workWidth, &m.workHeight);
        if (monitors[i] == primary) out.primary = i;
        if (monitors[i] == full) out.fullScreenMonitor = i;
        out.monitors.push_back(m);
    }
    if (window) {
        out.haveWindow = true;
        glfwGetWindowPos(window, &out.windowX, &out.windowY);
        glfwGetWindowSize(window, &out.windowWidth, &out.windowHeight);
    }
    return out;
}

#pragma once
// The monitors and the window's place among them, from GLFW.
#include "app/settings_panel.h"

struct GLFWwindow;

// `window` may be null (not set yet).
MonitorLayout queryMonitorLayout(GLFWwindow* window);

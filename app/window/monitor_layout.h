#pragma once
// The monitors and the window's place among them, from GLFW.
#include "app/column/settings_panel.h"

struct GLFWwindow;

// `window` may be null (not set yet).
MonitorLayout queryMonitorLayout(GLFWwindow* window);

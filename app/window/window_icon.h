#pragma once
// What ties the window to its launcher on the desktop: the X11 class and
// instance name (WM_CLASS, the desktop entry's StartupWMClass) and the
// program's icon (_NET_WM_ICON).
struct GLFWwindow;

// Both halves of WM_CLASS, and the desktop entry's StartupWMClass.
inline constexpr const char* kWindowClassName = "gaugepost";

// Window hints for the next glfwCreateWindow: class and instance name.
void hintWindowClass();
// Sets the window's icon from "gaugepost.png" in the program's picture
// folders; a picture found nowhere is one log line naming every place tried.
void setWindowIcon(GLFWwindow* window);

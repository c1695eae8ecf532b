#pragma once
// The anchors' window: the overlay's GLFW hints and size (OpenGL 3.3 core,
// transparent framebuffer, 1536 x 864), vertical sync on, and the refresh
// period the anchors pace their frames to (60 Hz when the monitor gives none).
#include <GLFW/glfw3.h>

inline GLFWwindow* openAnchorWindow(const char* title, double& periodSeconds) {
    if (!glfwInit()) return nullptr;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(1536, 864, title, nullptr, nullptr);
    if (!window) return nullptr;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    periodSeconds = 1.0 / (mode && mode->refreshRate > 0 ? mode->refreshRate : 60);
    return window;
}

/*
 * Sets the window's class hints and loads its icon from the first data folder that yields a
 * decodable picture. The hints act on windows created afterwards, while the icon needs an existing
 * window.
 */
#include "app/window/window_icon.h"

#include <GLFW/glfw3.h>
#include <stb_image.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/install_layout.h"
#include "common/log.h"
#include "common/paths.h"

void hintWindowClass() {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, kWindowClassName);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, kWindowClassName);
}

void setWindowIcon(GLFWwindow* window) {
    constexpr const char* kName = "gaugepost.png";
    // With no known program folder the search starts from the current directory.
    const std::string exe = gp::executableFolder();
    const std::vector<std::string> folders = gp::layout::dataFolders(exe.empty() ? "." : exe);
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + kName;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) continue;
        GLFWimage icon{};
        // Four channels are forced because GLFW takes icons as 32-bit RGBA, whatever the file
        // holds.
        unsigned char* pixels = stbi_load_from_file(f, &icon.width, &icon.height, nullptr, 4);
        std::fclose(f);
        // A file that opens but does not decode is passed over like an absent one.
        if (!pixels) continue;
        icon.pixels = pixels;
        glfwSetWindowIcon(window, 1, &icon);  // GLFW copies the pixels
        stbi_image_free(pixels);
        gp::log::status("  Loaded image: " + path + " (" + std::to_string(icon.width) + "x" +
                        std::to_string(icon.height) + ")");
        return;
    }
    gp::log::status(std::string("  Failed to load image: ") + kName + " (tried " +
                    gp::layout::placesText(folders, kName) + ")");
}

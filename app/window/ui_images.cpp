// The pictures the readouts draw (the continuity pictures, the Q7 device),
// loaded once from the program's data folders into textures.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <stb_image.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ui_renderer.h"
#include "common/install_layout.h"
#include "common/log.h"
#include "common/paths.h"

bool UIRenderer::LoadTexture(const char* path, unsigned& textureId, int& width, int& height) {
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = nullptr;
    if (FILE* f = std::fopen(path, "rb")) {
        pixels = stbi_load_from_file(f, &w, &h, &channels, 4);
        std::fclose(f);
    }
    // Quiet on failure: loadImages names every place it tried in one line.
    if (!pixels) return false;
    GLuint id = 0;
    // Without a current OpenGL context (headless use) only the size is known.
    if (glfwGetCurrentContext()) {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    stbi_image_free(pixels);
    textureId = id;
    width = w;
    height = h;
    gp::log::status(std::string("  Loaded image: ") + path + " (" + std::to_string(w) + "x" + std::to_string(h) +
                    ")");
    return true;
}

void UIRenderer::loadImages() {
    // The pictures are the program's own files, found from its folder: the
    // installed share/gaugepost/, else beside it (the build tree).
    const std::string exe = gp::executableFolder();
    const std::vector<std::string> folders = gp::layout::dataFolders(exe.empty() ? "." : exe);
    auto load = [&](TextureImage& img, const char* name) {
        for (const std::string& folder : folders) {
            const std::string path = folder + "/" + name;
            if (LoadTexture(path.c_str(), img.id, img.width, img.height)) return;
        }
        gp::log::status(std::string("  Failed to load image: ") + name + " (tried " +
                        gp::layout::placesText(folders, name) + ")");
    };
    load(contOnImage, "cont-on.png");
    load(contOffImage, "cont-off.png");
    load(deviceImage, "Q7Device.png");
}

#pragma once
// Textures the renderer draws, and the OpenGL calls that fill them. The
// calls are a seam: the program uses OpenGL's own, a test records them.
#include <cstdint>
#include <functional>

struct TextureImage {
    unsigned id = 0;  // OpenGL texture name, 0 = not loaded
    int width = 0;
    int height = 0;
};

// OpenGL's signatures, with the enumerations as plain numbers.
struct TextureCalls {
    std::function<void(int n, unsigned* ids)> genTextures;
    std::function<void(unsigned target, unsigned id)> bindTexture;
    std::function<void(unsigned name, int value)> pixelStorei;
    std::function<void(unsigned target, unsigned name, int value)> texParameteri;
    std::function<void(unsigned target, int level, int internalFormat, int width, int height, int border,
                       unsigned format, unsigned type, const void* pixels)>
        texImage2D;
    std::function<void(unsigned target, int level, int x, int y, int width, int height, unsigned format,
                       unsigned type, const void* pixels)>
        texSubImage2D;

    // The current OpenGL context's calls.
    static TextureCalls openGl();
    bool complete() const {
        return genTextures && bindTexture && pixelStorei && texParameteri && texImage2D && texSubImage2D;
    }
};

// Puts one mirrored panel frame (width x height, B, G, R, A bytes, rows top
// to bottom) into `image`, creating its texture name when it has none. A
// frame of the texture's size only replaces its pixels; any other size
// defines the texture anew, opaque (alpha ignored), linear and clamped, and
// takes its size. Nothing happens without a complete set of calls.
void uploadPanelFrame(TextureImage& image, const uint8_t* pixels, int width, int height,
                      const TextureCalls& gl);

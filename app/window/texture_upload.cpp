/*
 * Uploads panel frames into a texture through a replaceable table of OpenGL calls, which openGl()
 * fills with thin wrappers. The size kept in the image decides the path: a frame of equal size
 * overwrites the existing storage, another size allocates it afresh and is then recorded.
 */
#include "app/window/texture_upload.h"

#include <GL/gl.h>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

TextureCalls TextureCalls::openGl() {
    TextureCalls gl;
    gl.genTextures = [](int n, unsigned* ids) { glGenTextures(n, ids); };
    gl.bindTexture = [](unsigned target, unsigned id) { glBindTexture(target, id); };
    gl.pixelStorei = [](unsigned name, int value) { glPixelStorei(name, value); };
    gl.texParameteri = [](unsigned target, unsigned name, int value) { glTexParameteri(target, name, value); };
    gl.texImage2D = [](unsigned target, int level, int internalFormat, int w, int h, int border, unsigned format,
                       unsigned type, const void* px) {
        glTexImage2D(target, level, internalFormat, w, h, border, format, type, px);
    };
    gl.texSubImage2D = [](unsigned target, int level, int x, int y, int w, int h, unsigned format, unsigned type,
                          const void* px) { glTexSubImage2D(target, level, x, y, w, h, format, type, px); };
    return gl;
}

void uploadPanelFrame(TextureImage& image, const uint8_t* pixels, int width, int height, const TextureCalls& gl) {
    // Checked before a texture name is made, so a refused frame leaves the image untouched.
    if (!gl.complete() || width <= 0 || height <= 0) return;
    if (image.id == 0) gl.genTextures(1, &image.id);
    gl.bindTexture(GL_TEXTURE_2D, image.id);
    // Four bytes a pixel make each row a multiple of 4, so this alignment adds no padding: a
    // 3-pixel row is 12 bytes.
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A new image is 0x0 and sizes here are positive, so its first frame takes the allocating
    // branch, which glTexSubImage2D depends on.
    if (width == image.width && height == image.height) {
        gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        image.width = width;
        image.height = height;
    }
    gl.bindTexture(GL_TEXTURE_2D, 0);
}

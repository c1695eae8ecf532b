#pragma once
// The renderer's fonts and the atlas that holds them (UI thread). The fonts
// are owned by ImGui's atlas and null after every clear.
#include <string>
#include <utility>
#include <vector>

struct ImFont;

// Whether the interface fonts bake every character of a UTF-8 text.
bool uiGlyphsCover(const std::string& utf8);

struct AtlasFonts {
    // Close enough that every size is drawn from a bake at most a quarter
    // larger (an eighth above 144 px), so large type is scaled down little;
    // the default readout (239.4 px) and mode name (90 px) sizes have their
    // own.
    static constexpr int kReadoutBakeCount = 21;
    static constexpr float kReadoutBakeSizes[kReadoutBakeCount] = {18,  36,  54,  72,  90,  108, 126,
                                                                   144, 162, 180, 198, 216, 240, 270,
                                                                   300, 330, 360, 400, 450, 500, 540};
    // Only the bakes in use are in the atlas: those of the readout's sizes
    // (readoutPxInUse) from the start, any other once a frame asks for it;
    // a rebuild keeps those and the bakes drawn from since the last one.
    ImFont* readoutFonts[kReadoutBakeCount] = {};
    mutable bool readoutBakeWanted[kReadoutBakeCount] = {};
    mutable bool readoutBakeUsed[kReadoutBakeCount] = {};
    // A frame asked for a bake not in the atlas; the frame loop does not show
    // it, and the atlas is rebuilt with the bake before the next one.
    mutable bool readoutBakeMissing = false;
    // Bakes left out because the atlas with them would exceed the largest
    // texture the OpenGL driver takes; cleared when the font changes.
    bool readoutBakeTooLarge[kReadoutBakeCount] = {};
    // The atlas's one-channel OpenGL texture; 0 until the first upload.
    unsigned fontTexture = 0;
    // GL_MAX_TEXTURE_SIZE, read when the OpenGL backend runs; 0 = no limit
    // known (headless use).
    int maxTextureSize = 0;
    std::string loadedFontPath;
    ImFont* readoutFont = nullptr;
    ImFont* uiFont = nullptr;
    ImFont* largeUiFont = nullptr;
    ImFont* customUiFont = nullptr;
    // The typefaces offered: (name, path); entry 0 is the built-in default.
    std::vector<std::pair<std::string, std::string>> fontList;
    bool fontReloadPending = false;
    std::string pendingFontPath;
};

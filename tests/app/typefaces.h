#pragma once
// Typefaces installed on the test machine.
#include <stb_truetype.h>

#include <string>
#include <vector>

#include "app/font_files.h"

namespace gp::test {

// The installed typeface that sets "Volts DC 1.23V" widest at one height.
inline std::string widestTypeface() {
    std::string best;
    float widest = 0;
    for (const std::string& path : systemFontFiles()) {
        std::vector<unsigned char> data;
        if (!loadCheckedFontFile(path, data)) continue;
        stbtt_fontinfo info;
        if (!stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0))) continue;
        const float scale = stbtt_ScaleForPixelHeight(&info, 100);
        float w = 0;
        bool all = true;
        for (const char* c = "Volts DC 1.23V"; *c; ++c) {
            all = all && stbtt_FindGlyphIndex(&info, *c) != 0;
            int advance = 0, lsb = 0;
            stbtt_GetCodepointHMetrics(&info, *c, &advance, &lsb);
            w += advance * scale;
        }
        if (all && w > widest) widest = w, best = path;
    }
    return best;
}

}  // namespace gp::test

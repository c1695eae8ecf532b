// Fonts: the readout font baked at the sizes drawn (from a close ladder), the
// interface fonts, and the
// ohm sign merged into each from a font that has it. Files come from
// fontconfig and are checked before the atlas sees them.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include <imgui_internal.h>

#include "app/fonts/font_files.h"
#include "app/ui_renderer.h"
#include "common/log.h"
#include "common/paths.h"

namespace {

// The UI's and the small readout bakes' glyphs: Latin-1, omega, the em dash
// of the column's texts, the ellipsis and the ohm sign.
const ImWchar unitGlyphRanges[] = {0x0020, 0x00FF, 0x03A9, 0x03A9, 0x2014, 0x2014, 0x2026, 0x2026, 0x2126, 0x2126, 0};
// Bakes above 72 px hold only what the readout draws (ASCII, degree, micro,
// ellipsis, both omegas): the full Latin-1 set at 540 px would cost
// hundreds of megabytes of atlas.
const ImWchar largeBakeRanges[] = {0x0020, 0x007E, 0x00B0, 0x00B0, 0x00B5, 0x00B5, 0x03A9, 0x03A9,
                                   0x2026, 0x2026, 0x2126, 0x2126, 0};
const ImWchar ohm_ranges[] = {0x03A9, 0x03A9, 0x2126, 0x2126, 0};
const ImWchar custom_ranges[] = {0x0020, 0x00B4, 0x00B6, 0x00FF, 0};
const ImWchar symbol_ranges[] = {0x00B0, 0x00B0, 0x00B5, 0x00B5, 0x03A9, 0x03A9, 0x2126, 0x2126, 0};

}  // namespace

bool uiGlyphsCover(const std::string& utf8) {
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    while (p < end) {
        unsigned c = 0;
        p += ImTextCharFromUtf8(&c, p, end);
        bool in = false;
        for (const ImWchar* r = unitGlyphRanges; r[0]; r += 2) in |= c >= r[0] && c <= r[1];
        if (!in) return false;
    }
    return true;
}

namespace {

// Checked font files, kept for the life of the process: the atlas reads them
// on every rebuild but does not own them. A file refused once stays out
// (empty data), so its line is written once and it is not opened again.
std::map<std::string, std::vector<unsigned char>>& fontFileCache() {
    static std::map<std::string, std::vector<unsigned char>> g_fontFiles;
    return g_fontFiles;
}

// The checked data of a font file; nullptr when it is refused.
std::vector<unsigned char>* checkedFontFile(const std::string& path) {
    if (path.empty()) return nullptr;
    auto& cache = fontFileCache();
    auto it = cache.find(path);
    if (it == cache.end()) {
        std::vector<unsigned char> data;
        loadCheckedFontFile(path, data);
        it = cache.emplace(path, std::move(data)).first;
    }
    return it->second.empty() ? nullptr : &it->second;
}

ImFont* addFont(ImFontAtlas* atlas, const std::string& path, float size, const ImWchar* ranges, int overH,
                int overV, bool merge) {
    std::vector<unsigned char>* data = checkedFontFile(path);
    if (!data) return nullptr;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    cfg.PixelSnapH = true;
    cfg.OversampleH = overH;
    cfg.OversampleV = overV;
    cfg.MergeMode = merge;
    // Named by its file and size, as ImGui names a font it loads from a file.
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %.0fpx", std::filesystem::path(path).filename().c_str(), size);
    return atlas->AddFontFromMemoryTTF(data->data(), static_cast<int>(data->size()), size, &cfg, ranges);
}

const std::string& monospacePath() {
    static const std::string g_path = defaultMonospaceFontPath();
    return g_path;
}

const std::string& omegaFallbackFontPath() {
    static const std::string g_path = [] {
        std::string p = fontPathWithChar(0x03A9, "DejaVu Sans");
        return p.empty() ? monospacePath() : p;
    }();
    return g_path;
}

}  // namespace

void UIRenderer::enumerateSystemFonts() {
    fonts.fontList = collectFontList(gp::executableFolder(), systemFontFiles());
    gp::log::status("Found " + std::to_string(fonts.fontList.size()) + " fonts");
}

void UIRenderer::selectFont(int index) {
    const bool listed = index > 0 && static_cast<size_t>(index) < fonts.fontList.size();
    settings.selected_font_idx = listed ? index : 0;
    settings.selected_font_path = listed ? fonts.fontList[static_cast<size_t>(index)].second : std::string();
    requestFontReload(settings.selected_font_path);
}

std::string UIRenderer::savedTypeface() const {
    return settings.selected_font_idx > 0 ? settings.selected_font_path : std::string();
}

void UIRenderer::followSavedTypeface() {
    const std::string& atlasWillHold = fonts.fontReloadPending ? fonts.pendingFontPath : fonts.loadedFontPath;
    if (savedTypeface() != atlasWillHold) requestFontReload(savedTypeface());
}

void UIRenderer::requestFontReload(const std::string& path) {
    fonts.pendingFontPath = path;
    fonts.fontReloadPending = true;
}

void UIRenderer::applyPendingFontReloadIfNeeded() {
    if (fonts.fontReloadPending) {
        fonts.fontReloadPending = false;
        reloadFont(fonts.pendingFontPath);
    } else if (fonts.readoutBakeMissing) {
        reloadFont(fonts.loadedFontPath);
    }
}

namespace {

// The bake a size is drawn from: the smallest at least as large, else the
// largest.
int bakeIndexFor(float px) {
    for (int i = 0; i < AtlasFonts::kReadoutBakeCount; ++i)
        if (AtlasFonts::kReadoutBakeSizes[i] + 0.01f >= px) return i;
    return AtlasFonts::kReadoutBakeCount - 1;
}

// Uploads the built atlas as a one-channel texture read as white with the
// atlas's coverage as alpha (what the backend's own RGBA texture holds): a
// quarter of the texture, and no RGBA copy of the atlas in memory. Replaces
// the pixels of `texture` (made when 0) and hands it to the atlas.
void uploadAtlasAlpha8(ImFontAtlas* atlas, unsigned& texture) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
    GLint bound = 0, alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    if (texture == 0) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)));
}

}  // namespace

bool UIRenderer::buildFontAtlas(const std::string& path) {
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();
    std::fill(std::begin(fonts.readoutFonts), std::end(fonts.readoutFonts), nullptr);
    fonts.readoutFont = fonts.uiFont = fonts.largeUiFont = fonts.customUiFont = nullptr;
    atlas->TexDesiredWidth = fonts.maxTextureSize > 0 ? std::min(8192, fonts.maxTextureSize) : 8192;
    // The height as packed: rounding it up to a power of two only adds rows
    // of nothing to a texture that is large already.
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    const std::string& mono = monospacePath();
    const std::string& omega = omegaFallbackFontPath();
    fonts.uiFont = addFont(atlas, mono, 18, unitGlyphRanges, 3, 2, false);
    if (!fonts.uiFont) fonts.uiFont = atlas->AddFontDefault();
    addFont(atlas, omega, 18, ohm_ranges, 3, 2, true);
    fonts.largeUiFont = addFont(atlas, mono, 29, unitGlyphRanges, 3, 2, false);
    if (fonts.largeUiFont) addFont(atlas, omega, 29, ohm_ranges, 3, 2, true);

    // A chosen file that is missing or refused is left out for the default.
    std::error_code ec;
    const bool pathExists = !path.empty() && std::filesystem::exists(path, ec) && checkedFontFile(path);
    const std::string readoutFile = pathExists ? path : mono;
    for (int i = 0; i < AtlasFonts::kReadoutBakeCount; ++i) {
        if (!fonts.readoutBakeWanted[i]) continue;
        const float size = AtlasFonts::kReadoutBakeSizes[i];
        const bool small = size <= 72;
        fonts.readoutFonts[i] = addFont(atlas, readoutFile, size, small ? unitGlyphRanges : largeBakeRanges,
                                  small ? 3 : 1, small ? 2 : 1, false);
        if (fonts.readoutFonts[i]) {
            const bool overMerge = size < 72;
            addFont(atlas, omega, size, ohm_ranges, overMerge ? 3 : 1, overMerge ? 2 : 1, true);
        }
    }
    fonts.readoutFont = fonts.readoutFonts[AtlasFonts::kReadoutBakeCount - 1];
    if (!fonts.readoutFont) {
        for (ImFont* f : fonts.readoutFonts)
            if (f) fonts.readoutFont = f;
    }

    if (pathExists) {
        fonts.customUiFont = addFont(atlas, path, 18, custom_ranges, 3, 2, false);
        if (fonts.customUiFont) {
            addFont(atlas, omega, 18, symbol_ranges, 3, 2, true);
            gp::log::status("Loaded custom font: " + path);
        } else {
            gp::log::status("Failed to load font: " + path);
        }
    }

    atlas->Build();
    const int limit = fonts.maxTextureSize;
    return limit <= 0 || (atlas->TexWidth <= limit && atlas->TexHeight <= limit);
}

void UIRenderer::reloadFont(const std::string& path) {
    ImFontAtlas* atlas = io.Fonts;
    // The OpenGL backend runs (not in headless use): its texture size limit.
    const bool uploads = io.BackendRendererUserData != nullptr;
    if (uploads) {
        GLint limit = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
        fonts.maxTextureSize = limit;
        if (fonts.fontTexture == 0) {
            // The backend's shader and buffers, made once and before the
            // atlas is built (they are kept across rebuilds: the backend
            // keeps its buffer sizes across DestroyDeviceObjects); the font
            // texture it makes with them is dropped for ours.
            if (!atlas->TexID) ImGui_ImplOpenGL3_CreateDeviceObjects();
            ImGui_ImplOpenGL3_DestroyFontsTexture();
        }
    }
    if (path != fonts.loadedFontPath)
        std::fill(std::begin(fonts.readoutBakeTooLarge), std::end(fonts.readoutBakeTooLarge), false);
    fonts.loadedFontPath = path;
    fonts.readoutBakeMissing = false;
    // Kept: bakes drawn from since the last build and bakes asked for that
    // it lacks; with them the readout's sizes.
    for (int i = 0; i < AtlasFonts::kReadoutBakeCount; ++i) {
        fonts.readoutBakeWanted[i] = fonts.readoutBakeUsed[i] || (fonts.readoutBakeWanted[i] && !fonts.readoutFonts[i]);
        fonts.readoutBakeUsed[i] = false;
    }
    for (float px : readoutPxInUse()) {
        const int i = bakeIndexFor(px);
        if (!fonts.readoutBakeTooLarge[i]) fonts.readoutBakeWanted[i] = true;
    }

    // An atlas taller than the driver's largest texture would show no text
    // at all: leave out the largest bakes until it fits; their sizes are
    // then drawn from the largest bake left, scaled up.
    while (!buildFontAtlas(path)) {
        const std::string size = std::to_string(atlas->TexWidth) + "x" + std::to_string(atlas->TexHeight);
        int drop = AtlasFonts::kReadoutBakeCount - 1;
        while (drop >= 0 && !fonts.readoutBakeWanted[drop]) --drop;
        if (drop < 0) {
            gp::log::status("Font atlas " + size + " exceeds the largest texture " +
                            std::to_string(fonts.maxTextureSize));
            break;
        }
        gp::log::status("Font atlas " + size + " exceeds the largest texture " + std::to_string(fonts.maxTextureSize) +
                        ": leaving out the " + std::to_string(static_cast<int>(AtlasFonts::kReadoutBakeSizes[drop])) +
                        " px readout bake");
        fonts.readoutBakeWanted[drop] = false;
        fonts.readoutBakeTooLarge[drop] = true;
    }

    io.FontDefault = fonts.uiFont ? fonts.uiFont : (atlas->Fonts.Size > 0 ? atlas->Fonts[0] : nullptr);
    if (uploads) {
        uploadAtlasAlpha8(atlas, fonts.fontTexture);
        // The texture holds the pixels now; the CPU copy is large.
        atlas->ClearTexData();
    }
}

float UIRenderer::sharpReadoutPx(float scale) const {
    float p = 18.0f * scale;
    if (p > 540) p = 540;
    if (p < 1) p = 1;
    if (p <= 72) p = std::round(p);
    return p;
}

ImFont* UIRenderer::sharpReadoutFontForPx(float px) const {
    const int want = bakeIndexFor(px);
    if (!fonts.readoutBakeWanted[want] && !fonts.readoutBakeTooLarge[want]) {
        // Not baked yet: this frame is not shown, the next has the bake.
        fonts.readoutBakeWanted[want] = true;
        fonts.readoutBakeMissing = true;
    }
    int largest = -1;
    for (int i = 0; i < AtlasFonts::kReadoutBakeCount; ++i) {
        if (!fonts.readoutFonts[i]) continue;
        largest = i;
        if (AtlasFonts::kReadoutBakeSizes[i] + 0.01f >= px) {
            fonts.readoutBakeUsed[i] = true;
            return fonts.readoutFonts[i];
        }
    }
    if (largest >= 0) {
        // Kept by the next rebuild only when it stands in for a bake that
        // cannot be had, not for one that is on its way.
        if (fonts.readoutBakeTooLarge[want]) fonts.readoutBakeUsed[largest] = true;
        return fonts.readoutFonts[largest];
    }
    if (fonts.readoutFont) return fonts.readoutFont;
    if (fonts.customUiFont) return fonts.customUiFont;
    if (fonts.uiFont) return fonts.uiFont;
    return ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr;
}

ImVec2 UIRenderer::snapFontPx(ImVec2 p) {
    return ImVec2(std::floor(p.x + 0.5f), std::floor(p.y + 0.5f));
}

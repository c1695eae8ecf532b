// The multimeter readout: the newest reading in big digits with its decimal
// point held still, or a state text, the mode name under it and the
// continuity picture beside the name. Everything is drawn straight into the
// window's draw list. Device texts never reach ImGui as format strings.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <stb_image.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/measurement_format.h"
#include "app/readout_fit.h"
#include "app/region_clip.h"
#include "app/ui_renderer.h"
#include "common/log.h"
#include "common/paths.h"

namespace {

// The widest of these characters sets the cell width in placeAt.
constexpr const char* kFixedCellChars = "0123456789.-";
// The prompt under the not-connected dashes, against the mode text size; the
// "no probe" text against the readout size.
constexpr float kPromptScale = 0.38f;
constexpr float kNoProbeScale = 0.55f;
// The least room between the value and the mode name under it.
constexpr float kModeNameGap = 4.0f;

// The space counts as a cell character, so padding in a value takes as much room as a digit.
bool isCellChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ' '; }

// Gives the byte length of a character from its first byte: 0xE2, which starts the ellipsis, gives
// 3. A stray continuation byte counts as 1, so the loops over a text still move on.
size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

ImVec2 textSize(ImFont* f, float px, const char* begin, const char* end = nullptr) {
    return f->CalcTextSizeA(px, FLT_MAX, 0.0f, begin, end);
}

// Measures and draws one value text, with every digit in a fixed cell when
// `cell` is positive.
struct ValueText {
    ImFont* font;
    float px;
    float cell;  // 0: proportional

    // Measures the first `upto` bytes, not characters. With a cell of 10, "12.34" up to byte 2 is
    // 20 wide. The steps must stay the same as in draw(), or the decimal point leaves its anchor.
    float width(const std::string& s, size_t upto) const {
        if (cell <= 0) return textSize(font, px, s.data(), s.data() + upto).x;
        float w = 0;
        for (size_t i = 0; i < upto;) {
            // Cut to the bytes that remain, so a truncated character at the end is not read past
            // `upto`.
            const size_t n = std::min(utf8Length(static_cast<unsigned char>(s[i])), upto - i);
            w += (n == 1 && isCellChar(s[i])) ? cell : textSize(font, px, s.data() + i, s.data() + i + n).x;
            i += n;
        }
        return w;
    }

    // Moves along the text by the same rules as width(), so what is drawn lies where placeAt
    // measured it.
    void draw(ImDrawList* dl, ImVec2 at, ImU32 colour, const std::string& s) const {
        if (cell <= 0) {
            dl->AddText(font, px, UIRenderer::snapFontPx(at), colour, s.data(), s.data() + s.size());
            return;
        }
        float x = at.x;
        for (size_t i = 0; i < s.size();) {
            const size_t n = std::min(utf8Length(static_cast<unsigned char>(s[i])), s.size() - i);
            const char* b = s.data() + i;
            if (n == 1 && s[i] == ' ') {
                x += cell;
            } else if (n == 1 && isCellChar(s[i])) {
                const float w = textSize(font, px, b, b + 1).x;
                // The glyph is centred in its cell and rounded to a whole pixel: at x 100, a glyph
                // 11 wide in a cell of 20 lands at 105. The pen itself advances by the unrounded
                // cell, so rounding does not add up along the text.
                dl->AddText(font, px, ImVec2(std::floor(x + (cell - w) * 0.5f + 0.5f), std::floor(at.y + 0.5f)),
                            colour, b, b + 1);
                x += cell;
            } else {
                dl->AddText(font, px, UIRenderer::snapFontPx(ImVec2(x, at.y)), colour, b, b + n);
                x += textSize(font, px, b, b + n).x;
            }
            i += n;
        }
    }
};

}  // namespace

// Decodes to four channels whatever the file holds, to match the RGBA upload. The output arguments
// are written only on success, so a failed load leaves the caller's image as it was.
bool UIRenderer::LoadTexture(const char* path, unsigned& textureId, int& width, int& height) {
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = nullptr;
    if (FILE* f = std::fopen(path, "rb")) {
        pixels = stbi_load_from_file(f, &w, &h, &channels, 4);
        std::fclose(f);
    }
    if (!pixels) {
        gp::log::status(std::string("  Failed to load image: ") + path);
        return false;
    }
    // Stays 0 without a context; the readout then draws no picture, though the load counts as a
    // success.
    GLuint id = 0;
    // Without a current OpenGL context (headless use) only the size is known.
    if (glfwGetCurrentContext()) {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Rows are packed tightly to the image width. A row length left over from another upload
        // would skew the picture.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    // glTexImage2D has copied the pixels by now, so the decoded buffer can go.
    stbi_image_free(pixels);
    textureId = id;
    width = w;
    height = h;
    gp::log::status(std::string("  Loaded image: ") + path + " (" + std::to_string(w) + "x" + std::to_string(h) +
                    ")");
    return true;
}

void UIRenderer::loadImages() {
    // The working folder's candidates first, then the program's own folder
    // (the build and install place the pictures beside the program).
    const std::string exe = gp::executableFolder();
    // The first path that loads wins. The program folder's path is appended last, and if every
    // path fails the image keeps its earlier values.
    auto load = [&](TextureImage& img, std::vector<std::string> paths, const char* name) {
        if (!exe.empty()) paths.push_back(exe + "/" + name);
        for (const std::string& p : paths) {
            if (LoadTexture(p.c_str(), img.id, img.width, img.height)) return;
        }
    };
    load(contOnImage, {"cont-on.png", "../cont-on.png", "Resources/cont-on.png"}, "cont-on.png");
    load(contOffImage, {"cont-off.png", "../cont-off.png", "Resources/cont-off.png"}, "cont-off.png");
    load(deviceImage, {"Q7Device.png", "../Q7Device.png", "Resources/Q7Device.png", "../Resources/Q7Device.png"},
         "Q7Device.png");
}

// These are the configured sizes of renderMeasurementDisplay: value, "no probe" text, mode name
// and prompt. They must be worked out as they are there. Sizes reached by shrinking a text to fit
// are not among them.
std::vector<float> UIRenderer::readoutPxInUse() const {
    const float px = sharpReadoutPx(settings.measurement_font_scale);
    return {px, kNoProbeScale * px, sharpReadoutPx(settings.mode_font_scale), sharpReadoutPx(kPromptScale * settings.mode_font_scale)};
}

// Picks a state, turns it into text and colour, lays the text out at its configured size, shrinks
// it if needed, then draws it with the picture and mode name. The drawn... fields record what was
// put on screen, and both the connected and the unconnected path must fill them.
void UIRenderer::renderMeasurementDisplay() {
    const ImVec2 region = ImGui::GetContentRegionAvail();
    const float W = region.x, H = region.y;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float x0 = origin.x, y0 = origin.y;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const RegionClip clip(dl, origin, region);

    const bool connected = meterState.connected.load();
    const MeterMode liveMode = meterState.mode.load();
    const DeviceType deviceType = meterState.deviceType.load();

    const float px = sharpReadoutPx(settings.measurement_font_scale);
    ImFont* F = sharpReadoutFontForPx(px);
    auto width = [&](const char* s) { return textSize(F, px, s).x; };
    const float sp = width(" ");
    drawnConnectedLayout = connected;
    drawnReadoutPx = px;

    if (!connected) {
        const float mp2 = sharpReadoutPx(kPromptScale * settings.mode_font_scale);
        ImFont* M2 = sharpReadoutFontForPx(mp2);
        // The height left above the prompt, at least 1. With H 200, a prompt of 24 px and no
        // offset it is 156, so dashes of 100 px start 28 px down.
        const float r = std::max(1.0f, H - (mp2 + 20 - settings.mode_text_offset_y));
        const char* placeholder = " ---- ";
        dl->AddText(F, px,
                    snapFontPx(ImVec2(x0 + (W - width(placeholder)) * 0.5f + sp * settings.readout_offset_x,
                                      y0 + (r - px) * 0.5f + settings.readout_offset_y * px)),
                    ImGui::ColorConvertFloat4ToU32(toImVec4(settings.open_color)), placeholder);
        const char* prompt = "CONNECT DEVICE";
        const ImVec2 ps = textSize(M2, mp2, prompt);
        dl->AddText(M2, mp2,
                    snapFontPx(ImVec2(x0 + (W - ps.x) * 0.5f + settings.mode_text_offset_x,
                                      y0 + H - ps.y - 20 + settings.mode_text_offset_y)),
                    ImGui::ColorConvertFloat4ToU32(toImVec4(settings.mode_text_color)), prompt);
        drawnReadoutText = placeholder;
        drawnModeText = prompt;
        drawnReadoutState = ReadoutState::NoReading;
        return;
    }

    ReadoutInputs in;
    in.connected = connected;
    in.liveMode = liveMode;
    in.deviceType = deviceType;
    in.usbtmcRunning = workers.usbtmc.isRunning();
    in.value = lastReading.value;
    in.readingMode = lastReading.mode;
    in.readingValid = lastReading.valid;
    in.ageNs = wallNow() - lastReadingReceivedAt;
    const ReadoutState state = decideReadoutState(in);
    // Thresholds compare the magnitude, so a small negative reading near zero still counts as low
    // resistance.
    const double v = std::fabs(lastReading.value);
    // Without a configured threshold, continuity means 50 or less.
    const double contThreshold = settings.ohms_threshold_enabled ? settings.ohms_threshold : 50.0;

    // The text and the size it is configured for.
    std::string text;
    float configuredPx = px;
    ImVec4 colour = toImVec4(settings.open_color);
    const bool limitText = state == ReadoutState::Overload || state == ReadoutState::Open;
    const bool value = state == ReadoutState::Value;
    if (limitText) {
        const LimitText which = limitTextFor(liveMode);
        text = which == LimitText::Open ? "   open   " : which == LimitText::NoProbe ? "  no probe  " : "   O.L   ";
        // The longer "no probe" text starts from a smaller size; placeAt and the fitting below
        // work from this size, not from px.
        if (which == LimitText::NoProbe) configuredPx = kNoProbeScale * px;
    } else if (!value) {
        text = state == ReadoutState::NoReading ? " ------ " : "   \u2026   ";
    } else {
        text = formatMeasurement(lastReading.value, meterModeUnit(liveMode), settings.decimal_places);
        colour = toImVec4(settings.measurement_color);
        if (liveMode == MeterMode::Cont && v <= contThreshold) colour = toImVec4(settings.continuity_color);
        // Tested after the continuity colour, so in Cont mode with the threshold enabled, where
        // both tests use the same limit, the threshold colour wins.
        if (settings.ohms_threshold_enabled && (liveMode == MeterMode::Ohms || liveMode == MeterMode::Cont) &&
            v <= settings.ohms_threshold) {
            colour = toImVec4(settings.ohms_threshold_color);
        }
    }

    // Mode name, under the value.
    const char* name = meterModeToString(liveMode);
    const float mp = sharpReadoutPx(settings.mode_font_scale);
    ImFont* M = sharpReadoutFontForPx(mp);
    const ImVec2 t = textSize(M, mp, name);
    const float mx = (W - t.x) * 0.5f + settings.mode_text_offset_x;
    // The name's bottom stands 20 px above the region's: with H 200, a name 30 high and no offset,
    // its top is at 150. The value is fitted above this line.
    const float my = H - t.y - 20 + settings.mode_text_offset_y;

    // Where the text lies at size p, relative to (x0, y0). A value's decimal
    // point stands on the anchor A, which moves only with the size.
    struct Placement {
        ValueText vt;
        // x is where the text starts, padding spaces included; visibleLeft and visibleRight bound
        // only what shows, so padding may pass the region's edge without forcing a smaller size.
        float x, y, visibleLeft, visibleRight;
    };
    const size_t firstShown = text.find_first_not_of(' ');
    // This is a byte index. For the ellipsis it is the character's last byte, so lastShown + 1
    // still ends on a whole character.
    const size_t lastShown = text.find_last_not_of(' ');
    // Measures everything afresh at size p, because widths from a font baked at another size need
    // not scale exactly.
    auto placeAt = [&](float p) {
        ImFont* f = sharpReadoutFontForPx(p);
        float cell = 0;
        if (value && settings.readout_fixed_width) {
            // Taking the widest character keeps the cell the same whichever digits are shown, so a
            // changing value does not shift sideways.
            for (const char* c = kFixedCellChars; *c; ++c) cell = std::max(cell, textSize(f, p, c, c + 1).x);
        }
        const ValueText vt{f, p, cell};
        const float sp = textSize(f, p, " ").x;
        // The anchor is the end of the "o" in a centred "   open   ", whatever text is shown. With
        // W 400, that text 200 wide, "   o" 70 wide and no offset, A is 170.
        const float A = textSize(f, p, "   o").x + (W - textSize(f, p, "   open   ").x) * 0.5f + settings.readout_offset_x * sp;
        float x = 0;
        if (limitText) {
            // Limit texts are centred by their own width and do not use the anchor.
            x = (W - vt.width(text, text.size())) * 0.5f + sp * settings.readout_offset_x;
        } else if (!value) {
            x = A - textSize(f, p, " ---").x;
        } else {
            const size_t point = text.find('.');
            // The part before the point ends at the anchor: with A at 170 and 60 px before the
            // point, the text starts at 110. A value without a point is centred on the anchor.
            x = A - (point != std::string::npos ? vt.width(text, point) : vt.width(text, text.size()) * 0.5f);
        }
        Placement at{vt, x, lineTopPx(p, H, settings.readout_offset_y, my - kModeNameGap), x, x};
        if (firstShown != std::string::npos) {
            at.visibleLeft = x + vt.width(text, firstShown);
            at.visibleRight = x + vt.width(text, lastShown + 1);
        }
        return at;
    };
    // Checks the sides only; the height was already limited by fitLinePx, and the steps below only
    // make the text smaller.
    auto inside = [&](const Placement& at) { return at.visibleLeft >= 0 && at.visibleRight <= W; };

    // Shrunk only when the text at its size would pass the region's sides,
    // or reach above it or down to the mode name.
    Placement at = placeAt(configuredPx);
    // The span is given relative to the region's centre: visible edges 50 and 390 in a width of
    // 400 become -150 and 190. The smaller of the two fits is taken, so both limits hold.
    float drawPx = std::min(fitSpanPx(configuredPx, W, {at.visibleLeft - W * 0.5f, at.visibleRight - W * 0.5f}),
                            fitLinePx(configuredPx, H, settings.readout_offset_y, my - kModeNameGap));
    if (drawPx != configuredPx) {
        at = placeAt(drawPx);
        // Another bake may measure a pixel or two wider.
        for (int i = 0; i < 8 && drawPx > 1 && !inside(at); ++i) at = placeAt(drawPx -= 1);
    }
    at.vt.draw(dl, ImVec2(x0 + at.x, y0 + at.y), ImGui::ColorConvertFloat4ToU32(colour), text);
    drawnReadoutPx = drawPx;
    // Screen coordinates of the visible text, without its padding.
    drawnReadoutBox = {x0 + at.visibleLeft, y0 + at.y, x0 + at.visibleRight, y0 + at.y + drawPx};
    // Drawing into the draw list does not move ImGui's cursor, so it is set to the region's bottom
    // by hand.
    ImGui::SetCursorScreenPos(ImVec2(x0, y0 + H));

    // The conducting / not-conducting picture before the mode name.
    if ((liveMode == MeterMode::Diode || liveMode == MeterMode::Cont) && (contOnImage.id || contOffImage.id)) {
        bool on = false;
        if (liveMode == MeterMode::Cont) {
            // Only a real value can conduct here; an overload or open state shows the other
            // picture.
            on = state == ReadoutState::Value && lastReading.valid && v <= contThreshold;
        } else {
            // Diode mode compares the signed value, not its magnitude: 0.55 shows the conducting
            // picture, 0.7 does not. An overload state also passes if its stored value is below
            // 0.7.
            on = (state == ReadoutState::Value || state == ReadoutState::Overload) && lastReading.valid &&
                 lastReading.value < 0.7;
        }
        const TextureImage& img = on ? contOnImage : contOffImage;
        // The other picture may be the one that loaded, so the chosen one is checked by itself.
        // The height test also guards the division below.
        if (img.id && img.width > 0 && img.height > 0) {
            const float h = settings.mode_font_scale * 13.0f;
            // Keeps the picture's proportions: 64x32 drawn 26 high becomes 52 wide.
            const float w = h * static_cast<float>(img.width) / static_cast<float>(img.height);
            // The picture ends one and a half spaces left of the name and grows leftwards, so the
            // name stays centred with or without it.
            const float right = x0 + mx - 1.5f * textSize(M, mp, " ").x;
            const float top = y0 + my + (t.y - h) * 0.5f;
            dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(img.id)), ImVec2(right - w, top),
                         ImVec2(right, top + h), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
        }
    }
    dl->AddText(M, mp, snapFontPx(ImVec2(x0 + mx, y0 + my)), ImGui::ColorConvertFloat4ToU32(toImVec4(settings.mode_text_color)), name);
    // The top of the mode name in screen coordinates, before the snapping applied when it is
    // drawn.
    drawnModeTop = y0 + my;
    drawnReadoutText = text;
    drawnModeText = name;
    drawnReadoutState = state;
}

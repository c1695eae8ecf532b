// The multimeter readout: the newest reading in big digits with its decimal
// point held still, or a state text, the mode name under it and the
// continuity picture beside the name. Everything is drawn straight into the
// window's draw list. Device texts never reach ImGui as format strings.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/readout/measurement_format.h"
#include "app/readout/readout_fit.h"
#include "app/readout/region_clip.h"
#include "app/ui_renderer.h"

namespace {

constexpr const char* kFixedCellChars = "0123456789.-";
// The prompt under the not-connected dashes, against the mode text size; the
// "no probe" text against the readout size.
constexpr float kPromptScale = 0.38f;
constexpr float kNoProbeScale = 0.55f;
// The least room between the value and the mode name under it.
constexpr float kModeNameGap = 4.0f;

bool isCellChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ' '; }

size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

// The prompt's lines: they stand one over another above the bottom.
float promptLines(const std::string& prompt) {
    return 1.0f + static_cast<float>(std::count(prompt.begin(), prompt.end(), '\n'));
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

    float width(const std::string& s, size_t upto) const {
        if (cell <= 0) return textSize(font, px, s.data(), s.data() + upto).x;
        float w = 0;
        for (size_t i = 0; i < upto;) {
            const size_t n = std::min(utf8Length(static_cast<unsigned char>(s[i])), upto - i);
            w += (n == 1 && isCellChar(s[i])) ? cell : textSize(font, px, s.data() + i, s.data() + i + n).x;
            i += n;
        }
        return w;
    }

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

// Where a readout text lies at size p, relative to the region's top left,
// above `bottom`, moved by `offsetX` blanks and `offsetY` sizes from its
// resting place. A value's decimal point stands on the anchor A, which moves
// only with the size; a `centred` text has its visible part in the middle
// instead. The offsets move the text and nothing else.
struct Placement {
    ValueText vt;
    float x, y, visibleLeft, visibleRight, blank;
};

Placement placeText(const UIRenderer& ui, const UIRenderer::DmmTexts& t, float p, float W, float H, float bottom,
                    bool centred, float offsetX = 0, float offsetY = 0) {
    const Settings& st = ui.settings;
    ImFont* f = ui.sharpReadoutFontForPx(p);
    float cell = 0;
    if (t.value && st.readout_fixed_width) {
        for (const char* c = kFixedCellChars; *c; ++c) cell = std::max(cell, textSize(f, p, c, c + 1).x);
    }
    const ValueText vt{f, p, cell};
    const std::string& text = t.text;
    const float sp = textSize(f, p, " ").x;
    const float A = textSize(f, p, "   o").x + (W - textSize(f, p, "   open   ").x) * 0.5f;
    float x = 0;
    if (t.limitText) {
        x = (W - vt.width(text, text.size())) * 0.5f;
    } else if (!t.value) {
        x = A - textSize(f, p, " ---").x;
    } else {
        const size_t point = text.find('.');
        x = A - (point != std::string::npos ? vt.width(text, point) : vt.width(text, text.size()) * 0.5f);
    }
    Placement at{vt, x, lineTopPx(p, H, offsetY, bottom), x, x, sp};
    const size_t firstShown = text.find_first_not_of(' ');
    if (firstShown != std::string::npos) {
        at.visibleLeft = x + vt.width(text, firstShown);
        at.visibleRight = x + vt.width(text, text.find_last_not_of(' ') + 1);
    }
    const float shift = (centred ? (W - at.visibleLeft - at.visibleRight) * 0.5f : 0.0f) + offsetX * sp;
    at.x += shift;
    at.visibleLeft += shift;
    at.visibleRight += shift;
    return at;
}

// Whether the text's visible part lies within the middle `w` of a region
// `W` wide (the places about its middle do not depend on W).
bool insideOf(const Placement& at, float W, float w) {
    return at.visibleLeft >= (W - w) * 0.5f && at.visibleRight <= (W + w) * 0.5f;
}

// The conducting picture before the mode name, at mode size m of mp.
float pictureHeight(const Settings& st, float m, float mp) { return st.mode_font_scale * 13.0f * m / mp; }
float pictureWidth(const Settings& st, const TextureImage* picture, float m, float mp) {
    return picture ? pictureHeight(st, m, mp) * float(picture->width) / float(picture->height) : 0.0f;
}

// The top of the mode name of size m at rest in a region h high.
float modeTopIn(const UIRenderer::DmmTexts& t, float h, float m) {
    return h - m - 20.0f * std::min(1.0f, m / t.modePx);
}

// The value and mode name sizes in a region h high: the height shared with
// the mode name at rest, the digits first. No position takes part.
LabelledSizes connectedSizes(const UIRenderer::DmmTexts& t, float h) {
    return fitToWidthAndHeight(t.configuredPx, t.modePx, t.valuePx, t.modeFitPx, [&](float m) {
        return fitLinePx(t.configuredPx, h, m > 0 ? modeTopIn(t, h, m) - kModeNameGap : h);
    });
}

}  // namespace

std::vector<float> UIRenderer::readoutPxInUse() const {
    const float px = sharpReadoutPx(settings.measurement_font_scale);
    return {px, kNoProbeScale * px, sharpReadoutPx(settings.mode_font_scale), sharpReadoutPx(kPromptScale * settings.mode_font_scale)};
}

LinkText UIRenderer::linkText() const {
    LinkInputs in;
    in.connected = meterState.connected.load();
    in.serialRunning = workers.serial.isRunning();
    in.identified = !meterState.deviceIdCopy().empty();
    in.reconnecting = showsHeldInstrument(viewHold());
    if (in.serialRunning) in.openPort = meterState.portNameCopy();
    in.silentPort = supervision.silentPort;
    return linkTextFor(in);
}

float UIRenderer::dmmReadoutFullHeight(float width) const {
    // At their resting places: the position sliders move texts, they do
    // not size the region.
    const float px = sharpReadoutPx(settings.measurement_font_scale);
    if (const LinkText link = linkText(); link.prompt != LinkPrompt::None) {
        // The dashes over the prompt.
        const float mp2 = sharpReadoutPx(kPromptScale * settings.mode_font_scale);
        const float c = std::min(mp2, px);
        return px + promptLines(linkPromptText(link)) * c + 20.0f * std::min(1.0f, c / mp2);
    }
    // The value over the mode name, both at the sizes the width leaves them.
    const DmmTexts t = dmmTexts(width);
    const float p = std::ceil(t.valuePx);
    const float c = std::min(t.modeFitPx, p);
    return p + c + 20.0f * std::min(1.0f, c / t.modePx) + kModeNameGap;
}

UIRenderer::DmmTexts UIRenderer::dmmTexts(float W) const {
    DmmTexts t;
    const MeterMode liveMode = meterState.mode.load();
    const float px = sharpReadoutPx(settings.measurement_font_scale);
    ReadoutInputs in;
    in.connected = meterState.connected.load();
    in.reconnecting = showsHeldInstrument(viewHold());
    in.liveMode = liveMode;
    in.deviceType = shownDeviceType(viewHold());
    in.usbtmcRunning = workers.usbtmc.isRunning();
    in.value = lastReading.value;
    in.readingMode = lastReading.mode;
    in.readingValid = lastReading.valid;
    in.ageNs = wallNow() - lastReadingReceivedAt;
    t.state = decideReadoutState(in);
    const double v = std::fabs(lastReading.value);
    const double contThreshold = settings.ohms_threshold_enabled ? settings.ohms_threshold : 50.0;

    // The text and the size it is configured for.
    t.configuredPx = px;
    t.colour = toImVec4(settings.open_color);
    t.limitText = t.state == ReadoutState::Overload || t.state == ReadoutState::Open;
    t.value = t.state == ReadoutState::Value;
    if (t.limitText) {
        const LimitText which = limitTextFor(liveMode);
        // A negative overload keeps its sign, as the meter shows it.
        const char* overLimit = lastReading.value < 0 ? "  -O.L   " : "   O.L   ";
        t.text = which == LimitText::Open ? "   open   " : which == LimitText::NoProbe ? "  no probe  " : overLimit;
        if (which == LimitText::NoProbe) t.configuredPx = kNoProbeScale * px;
    } else if (!t.value) {
        t.text = t.state == ReadoutState::NoReading ? " ------ " : "   \u2026   ";
    } else {
        t.text = formatMeasurement(lastReading.value, meterModeUnit(liveMode), settings.decimal_places);
        t.colour = toImVec4(settings.measurement_color);
        if (liveMode == MeterMode::Cont && v <= contThreshold) t.colour = toImVec4(settings.continuity_color);
        if (settings.ohms_threshold_enabled && (liveMode == MeterMode::Ohms || liveMode == MeterMode::Cont) &&
            v <= settings.ohms_threshold) {
            t.colour = toImVec4(settings.ohms_threshold_color);
        }
    }

    // The conducting / not-conducting picture before the mode name.
    if ((liveMode == MeterMode::Diode || liveMode == MeterMode::Cont) && (contOnImage.id || contOffImage.id)) {
        bool on = false;
        if (liveMode == MeterMode::Cont) {
            on = t.state == ReadoutState::Value && lastReading.valid && v <= contThreshold;
        } else {
            on = (t.state == ReadoutState::Value || t.state == ReadoutState::Overload) && lastReading.valid &&
                 lastReading.value < 0.7;
        }
        const TextureImage& img = on ? contOnImage : contOffImage;
        if (img.id && img.width > 0 && img.height > 0) t.picture = &img;
    }

    // The value at its size, at its resting place; where it would pass the
    // region's sides, centred and shrunk as far as its visible part needs.
    const float H = 0;
    Placement at = placeText(*this, t, t.configuredPx, W, H, H, false);
    t.centred = !insideOf(at, W, W);
    if (t.centred) at = placeText(*this, t, t.configuredPx, W, H, H, true);
    t.valuePx = fitSpanPx(t.configuredPx, W, {at.visibleLeft - W * 0.5f, at.visibleRight - W * 0.5f});
    // Another bake may measure a pixel or two wider.
    if (t.valuePx != t.configuredPx) {
        at = placeText(*this, t, t.valuePx, W, H, H, t.centred);
        for (int i = 0; i < 8 && t.valuePx > 1 && !insideOf(at, W, W); ++i)
            at = placeText(*this, t, t.valuePx -= 1, W, H, H, t.centred);
    }

    // The mode name under the value, centred; its offset moves it and does
    // not size it.
    t.name = meterModeToString(liveMode);
    t.modePx = sharpReadoutPx(settings.mode_font_scale);
    auto modeWidth = [&](float m) {
        ImFont* f = sharpReadoutFontForPx(m);
        const float tx = textSize(f, m, t.name).x;
        const float before =
            t.picture ? 1.5f * textSize(f, m, " ").x + pictureWidth(settings, t.picture, m, t.modePx) : 0.0f;
        return tx + 2 * before;
    };
    t.modeFitPx = fitWidthPx(t.modePx, W, modeWidth);
    return t;
}

std::function<std::vector<float>(float)> UIRenderer::dmmReadoutSizes(float width) const {
    if (!meterState.connected.load() && !showsHeldInstrument(viewHold()))
        return [](float) { return std::vector<float>{}; };
    return [this, t = dmmTexts(width)](float height) {
        const LabelledSizes s = connectedSizes(t, std::max(1.0f, height));
        return std::vector<float>{s.valuePx, s.labelPx};
    };
}

void UIRenderer::renderMeasurementDisplay(float sizingCut) {
    const ImVec2 region = ImGui::GetContentRegionAvail();
    const float W = region.x, H = region.y;
    // The height the sizes are worked out for; the texts are placed in H.
    const float E = std::max(1.0f, H - sizingCut);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float x0 = origin.x, y0 = origin.y;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const RegionClip clip(dl, origin, region);

    // A window reconnecting to its meter keeps its layout, marked as waiting;
    // a port not identified yet, or on which nothing answered, says so.
    const LinkText link = linkText();

    const float px = sharpReadoutPx(settings.measurement_font_scale);
    drawn.connectedLayout = link.prompt == LinkPrompt::None;
    drawn.readoutPx = px;

    ReadoutReach& reach = column.reach;
    // What the position sliders offer: the offsets that keep a text whose
    // box at rest is [left, right] x [top, top + p] inside the region. A
    // setting outside them (a smaller window's) is held to them.
    auto offerPositions = [&](float left, float right, float top, float p, float blank) {
        reach.readoutX = offsetsInside(kReadoutXRange, left, right - left, blank, W, kOffsetStep);
        reach.readoutY = offsetsInside(kReadoutYRange, top, p, p, H, kOffsetStep);
        return ImVec2(std::clamp(settings.readout_offset_x, reach.readoutX.lo, reach.readoutX.hi),
                      std::clamp(settings.readout_offset_y, reach.readoutY.lo, reach.readoutY.hi));
    };
    auto offerModeName = [&](float left, float right, float top, float height) {
        reach.modeX = offsetsInside(kModeXRange, left, right - left, 1, W, kPixelStep);
        reach.modeY = offsetsInside(kModeYRange, top, height, 1, H, kPixelStep);
        return ImVec2(std::clamp(settings.mode_text_offset_x, reach.modeX.lo, reach.modeX.hi),
                      std::clamp(settings.mode_text_offset_y, reach.modeY.lo, reach.modeY.hi));
    };

    if (link.prompt != LinkPrompt::None) {
        // The dashes and the prompt under them, fitted like a value and its
        // mode name, at their resting places; the offsets then move them.
        const float mp2 = sharpReadoutPx(kPromptScale * settings.mode_font_scale);
        const char* placeholder = " ---- ";
        const std::string promptText = linkPromptText(link);
        const char* prompt = promptText.c_str();
        const float lines = promptLines(promptText);
        auto dashesWidth = [&](float p) { return textSize(sharpReadoutFontForPx(p), p, placeholder).x; };
        auto promptWidth = [&](float p) { return textSize(sharpReadoutFontForPx(p), p, prompt).x; };
        auto roomIn = [&](float h, float c) {
            return c > 0 ? std::max(1.0f, h - (lines * c + 20.0f * std::min(1.0f, c / mp2))) : h;
        };
        const float dashesPx = fitWidthPx(px, W, dashesWidth);
        const LabelledSizes sizes =
            fitToWidthAndHeight(px, mp2, dashesPx, fitWidthPx(mp2, W, promptWidth), [&](float c) {
                return fitLinePx(px, roomIn(E, c), roomIn(E, c));
            });
        const float p = sizes.valuePx, c = sizes.labelPx;
        ImFont* D = sharpReadoutFontForPx(p);
        const float r = roomIn(H, c);
        const float dashesLeft = (W - dashesWidth(p)) * 0.5f, blank = textSize(D, p, " ").x;
        const float restTop = lineTopPx(p, r, 0, r);
        // The dashes' visible part, the blanks at either end left out.
        const ImVec2 o = offerPositions(dashesLeft + blank, dashesLeft + dashesWidth(p) - blank, restTop, p, blank);
        const ImVec2 at = snapFontPx(ImVec2(x0 + dashesLeft + blank * o.x, y0 + restTop + o.y * p));
        dl->AddText(D, p, at, ImGui::ColorConvertFloat4ToU32(toImVec4(settings.open_color)), placeholder);
        reach.measurementSize = scalesThatFit(kMeasurementSizeRange, settings.measurement_font_scale, px, p, kScaleStep);
        reach.modeSize = kModeSizeRange;
        drawn.readoutPx = p;
        drawn.readoutText = placeholder;
        drawn.modeText.clear();
        if (c > 0) {
            ImFont* M2 = sharpReadoutFontForPx(c);
            // Each line centred, the last one where a single line stands.
            const float top = H - textSize(M2, c, prompt).y - 20.0f * std::min(1.0f, c / mp2);
            const ImVec2 whole = textSize(M2, c, prompt);
            const ImVec2 mo = offerModeName((W - whole.x) * 0.5f, (W + whole.x) * 0.5f, top, whole.y);
            float y = y0 + top + mo.y;
            for (size_t from = 0; from <= promptText.size();) {
                size_t to = promptText.find('\n', from);
                if (to == std::string::npos) to = promptText.size();
                const ImVec2 ls = textSize(M2, c, prompt + from, prompt + to);
                dl->AddText(M2, c, snapFontPx(ImVec2(x0 + (W - ls.x) * 0.5f + mo.x, y)),
                            ImGui::ColorConvertFloat4ToU32(toImVec4(settings.mode_text_color)), prompt + from,
                            prompt + to);
                y += ls.y;
                from = to + 1;
            }
            drawn.modeText = promptText;
        }
        drawn.readoutState = ReadoutState::NoReading;
        return;
    }

    const DmmTexts t = dmmTexts(W);
    const std::string& text = t.text;
    const float mp = t.modePx;
    // The mode name's top at rest, at size m, in a region h high.
    auto modeTopAt = [&](float h, float m) { return modeTopIn(t, h, m); };
    // The height shared with the mode name at rest, the digits first.
    auto bottomIn = [&](float h, float m) { return m > 0 ? modeTopAt(h, m) - kModeNameGap : h; };
    const LabelledSizes sizes = connectedSizes(t, E);
    const float drawPx = sizes.valuePx, m = sizes.labelPx;
    const Placement rest = placeText(*this, t, drawPx, W, H, bottomIn(H, m), t.centred);
    const ImVec2 o = offerPositions(rest.visibleLeft, rest.visibleRight, rest.y, drawPx, rest.blank);
    const Placement at = placeText(*this, t, drawPx, W, H, bottomIn(H, m), t.centred, o.x, o.y);
    at.vt.draw(dl, ImVec2(x0 + at.x, y0 + at.y), ImGui::ColorConvertFloat4ToU32(t.colour), text);
    const float scaleDrawn = t.configuredPx > 0 ? drawPx / t.configuredPx : 1.0f;
    reach.measurementSize = scalesThatFit(kMeasurementSizeRange, settings.measurement_font_scale, px, px * scaleDrawn, kScaleStep);
    reach.modeSize = scalesThatFit(kModeSizeRange, settings.mode_font_scale, mp, m > 0 ? m : mp, kScaleStep);
    drawn.readoutPx = drawPx;
    drawn.readoutBox = {x0 + at.visibleLeft, y0 + at.y, x0 + at.visibleRight, y0 + at.y + drawPx};
    const ImVec4 area(x0, y0, x0 + W, y0 + H);
    std::erase_if(drawn.texts, [](const DrawnText& d) { return d.dmm; });
    const size_t firstShown = text.find_first_not_of(' ');
    drawn.texts.push_back({text.substr(firstShown == std::string::npos ? 0 : firstShown), drawPx, drawn.readoutBox,
                          area, true, true});
    ImGui::SetCursorScreenPos(ImVec2(x0, y0 + H));
    drawn.readoutText = text;
    drawn.readoutState = t.state;
    drawn.modeText.clear();
    drawn.modeTop = y0 + H;
    if (m <= 0) return;

    const char* name = t.name;
    ImFont* M = sharpReadoutFontForPx(m);
    const ImVec2 ts = textSize(M, m, name);
    const float restX = (W - ts.x) * 0.5f, restY = modeTopAt(H, m);
    const float before =
        t.picture ? 1.5f * textSize(M, m, " ").x + pictureWidth(settings, t.picture, m, mp) : 0.0f;
    const ImVec2 mo = offerModeName(restX - before, restX + ts.x, restY, ts.y);
    const float mx = restX + mo.x;
    const float my = restY + mo.y;
    float left = x0 + mx;
    if (const TextureImage* picture = t.picture) {
        const float h = pictureHeight(settings, m, mp);
        const float w = pictureWidth(settings, picture, m, mp);
        const float right = x0 + mx - 1.5f * textSize(M, m, " ").x;
        const float top = y0 + my + (ts.y - h) * 0.5f;
        left = right - w;
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture->id)), ImVec2(right - w, top),
                     ImVec2(right, top + h), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
    }
    dl->AddText(M, m, snapFontPx(ImVec2(x0 + mx, y0 + my)), ImGui::ColorConvertFloat4ToU32(toImVec4(settings.mode_text_color)), name);
    drawn.texts.push_back({name, m, ImVec4(left, y0 + my, x0 + mx + ts.x, y0 + my + ts.y), area, false, true});
    drawn.modeTop = y0 + my;
    drawn.modeText = name;
}

// The supply and power-meter readout: a title, up to three value lines, the
// peak line and a bottom line by device kind, every line centred.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "app/readout/psu_readout.h"
#include "app/readout/readout_fit.h"
#include "app/readout/region_clip.h"
#include "app/ui_renderer.h"

namespace {

const ImVec4 kWhite(1, 1, 1, 1);
const ImVec4 kGreen(0, 1, 0, 1);
const ImVec4 kOutputOff(1, 0.4f, 0, 1);
const ImVec4 kGrey(0.5f, 0.5f, 0.5f, 1);
const ImVec4 kHint(0.55f, 0.55f, 0.55f, 1);

ImVec2 textSize(ImFont* f, float px, const char* text) { return f->CalcTextSizeA(px, FLT_MAX, 0.0f, text); }

}  // namespace

UIRenderer::PsuTexts UIRenderer::psuTexts(DeviceType type, float W) const {
    PsuTexts t;
    // A window reconnecting to its instrument shows no values, marked as
    // waiting.
    const bool waiting = showsHeldInstrument(viewHold());
    t.connected = meterState.connected.load() && !waiting;
    const bool connected = t.connected;
    const double volts = meterState.voltage.load(), amps = meterState.current.load(),
                 watts = meterState.power.load();

    // The room a line keeps from the frame, and the size up to p at which a
    // centred text fits it.
    const float room = std::max(1.0f, W - 2 * kPsuSideMarginPx);
    auto fitted = [&](const std::string& text, float p) {
        return fitWidthPx(p, room, [&](float q) { return textSize(sharpReadoutFontForPx(q), q, text.c_str()).x; });
    };

    const float px = sharpReadoutPx(settings.psu_font_scale);
    const float mx = sharpReadoutPx(settings.psu_max_font_scale);

    // Values only from a supply reading of this connection (before it they
    // are the last connection's zeros) that is still current by the kind's
    // age limit, as the meter readout's; after it, dashes.
    ReadoutInputs age;
    age.connected = connected;
    age.deviceType = type;
    age.readingValid = meterState.supplyReadingSeen.load();
    age.ageNs = supplyReadingAgeNs();
    const bool measured = readingCurrent(age);

    t.bottomColor = kGreen;
    switch (type) {
        case DeviceType::FnirsiUsbMeter:
            t.bottom = fnirsiBottomLine({measured, meterState.dataPlusVolts.load(), meterState.dataMinusVolts.load(),
                                         meterState.temperatureC.load()});
            t.bottomColor = measured ? kGreen : kGrey;
            break;
        case DeviceType::IbridgeA3: {
            IbridgeLineValues v;
            v.dataPlus = meterState.lineDataPlus.load();
            v.dataMinus = meterState.lineDataMinus.load();
            v.cc1 = meterState.lineCc1.load();
            v.cc2 = meterState.lineCc2.load();
            v.dataPlusValid = meterState.lineDataPlusValid.load();
            v.dataMinusValid = meterState.lineDataMinusValid.load();
            v.cc1Valid = meterState.lineCc1Valid.load();
            v.cc2Valid = meterState.lineCc2Valid.load();
            bool hint = false;
            t.bottom = ibridgeBottomLine(v, hint);
            t.bottomColor = hint ? kHint : (measured ? kGreen : kGrey);
            break;
        }
        default: {
            if (!psuHasBottomLine(type)) break;
            // The state and output come with the supply's readings: without
            // a current one, neither is known.
            if (connected && !measured) {
                t.bottom = std::string(psuStateText(-1)) + " | OUTPUT ---";
                t.bottomColor = kGrey;
                break;
            }
            const bool on = meterState.outputOn.load();
            t.bottom = std::string(psuStateText(meterState.psuState.load())) + " | " + (on ? "OUTPUT ON" : "OUTPUT OFF");
            t.bottomColor = on ? kGreen : kOutputOff;
            break;
        }
    }
    // ... and says so where the state goes.
    if (!t.bottom.empty() && waiting) {
        t.bottom = "Waiting for the device...";
        t.bottomColor = kGrey;
    }
    t.peak = psuPeakText(meterState.peakVoltage.load(), meterState.peakCurrent.load(), meterState.peakPower.load());

    t.title = psuReadoutTitle(type, settings.psu_show_psu_label);
    PsuLayoutInputs& in = t.in;
    if (*t.title) in.titlePx = fitted(t.title, kPsuTitlePx);
    in.valueLines = int(settings.psu_show_voltage) + int(settings.psu_show_current) + int(settings.psu_show_power);
    in.offsetY = settings.psu_readout_offset_y;
    in.bottomLine = !t.bottom.empty();
    if (in.bottomLine) in.bottomPx = fitted(t.bottom, kPsuBottomPx);
    in.peakWanted = settings.psu_show_max && connected && meterState.peaksValid.load();
    in.peakPx = in.peakWanted ? fitted(t.peak, mx) : mx;
    in.fullPeakPx = mx;

    const bool usable = measured && (type != DeviceType::IbridgeA3 || meterState.busVoltageSeen.load());
    const struct {
        bool show;
        double value;
        const char* unit;
        Rgba color;
        bool usable;
    } rows[] = {{settings.psu_show_voltage, volts, "V", settings.psu_voltage_color, usable},
                {settings.psu_show_current, amps, "A", settings.psu_current_color, measured},
                {settings.psu_show_power, watts, "W", settings.psu_power_color, usable}};
    for (const auto& r : rows) {
        if (!r.show) continue;
        t.lines.push_back(psuValueText(r.value, settings.decimal_places, r.unit, settings.psu_show_labels, r.usable));
        t.colours.push_back(toImVec4(r.color));
    }
    // The visible part of a centred value line at size p, from the centre,
    // at rest: the offset moves the lines and does not size them.
    auto span = [&](const std::string& text, float p) {
        ImFont* f = sharpReadoutFontForPx(p);
        const float left = -textSize(f, p, text.c_str()).x * 0.5f;
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) return TextSpan{left, left};
        const std::string shown = text.substr(0, text.find_last_not_of(' ') + 1);
        return TextSpan{left + textSize(f, p, shown.substr(0, first).c_str()).x,
                        left + textSize(f, p, shown.c_str()).x};
    };
    auto allInside = [&](float p) {
        for (const std::string& text : t.lines) {
            const TextSpan sp = span(text, p);
            if (sp.left < -room * 0.5f || sp.right > room * 0.5f) return false;
        }
        return true;
    };
    // Every value line at one size, the largest at which none passes the
    // region's sides.
    in.valuePx = px;
    in.fullValuePx = px;
    for (const std::string& text : t.lines) in.valuePx = std::min(in.valuePx, fitSpanPx(px, room, span(text, px)));
    // Another bake may measure a pixel or two wider.
    for (int i = 0; i < 8 && in.valuePx < px && in.valuePx > 1 && !allInside(in.valuePx); ++i) in.valuePx -= 1;
    return t;
}

void UIRenderer::renderPSUReadouts(DeviceType type, float sizingCut) {
    const ImVec2 region = ImGui::GetContentRegionAvail();
    const float W = region.x, H = region.y;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const RegionClip clip(dl, origin, region);

    // One centred line at pixel size p, y below the region's top, k blanks
    // to the side.
    const ImVec4 area(origin.x, origin.y, origin.x + W, origin.y + H);
    std::erase_if(drawn.texts, [](const DrawnText& d) { return !d.dmm; });
    auto line = [&](const std::string& text, float p, float y, const ImVec4& col, float k, bool digits) {
        ImFont* f = sharpReadoutFontForPx(p);
        const ImVec2 sz = textSize(f, p, text.c_str());
        const float sp = textSize(f, p, " ").x;
        const ImVec2 at(std::floor(origin.x + (W - sz.x) * 0.5f + sp * k + 0.5f), std::floor(origin.y + y + 0.5f));
        dl->AddText(f, p, at, ImGui::ColorConvertFloat4ToU32(col), text.c_str());
        // The visible part: blanks at either end left out.
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) return;
        const std::string shown = text.substr(0, text.find_last_not_of(' ') + 1);
        const float left = at.x + textSize(f, p, shown.substr(0, first).c_str()).x;
        drawn.texts.push_back({shown.substr(first), p,
                               ImVec4(left, at.y, at.x + textSize(f, p, shown.c_str()).x, at.y + p), area, digits,
                               false});
    };

    PsuTexts t = psuTexts(type, W);
    t.in.height = H;
    t.in.sizingHeight = std::max(1.0f, H - sizingCut);
    const PsuLayout lay = layoutPsuReadout(t.in);

    if (lay.titlePx > 0) line(t.title, lay.titlePx, 0, kWhite, 0, false);
    // Held to what keeps the value lines inside their margins.
    const SliderRange xs = psuXOffsets(t, lay.valuePx, W);
    const float offsetX = std::clamp(settings.psu_readout_offset_x, xs.lo, xs.hi);
    float y = lay.firstY;
    for (size_t i = 0; i < t.lines.size(); ++i) {
        line(t.lines[i], lay.valuePx, y, t.colours[i], offsetX, true);
        y += lay.step;
    }
    drawn.psuLines = t.lines;
    drawn.psuValuePx = lay.valuePx;
    offerPsuSliders(t, lay, W);
    if (lay.peakDrawn) line(t.peak, lay.peakPx, lay.peakY, toImVec4(settings.psu_max_color), 0, false);
    drawn.psuBottomLine = lay.bottomPx > 0 ? t.bottom : std::string();
    if (lay.bottomPx > 0) line(t.bottom, lay.bottomPx, lay.bottomY, t.bottomColor, 0, false);
    ImGui::Dummy(ImVec2(std::max(W, 1.0f), std::max(H, 1.0f)));
}

// The value lines' and the peak line's box at rest gives the offsets that
// keep them inside; the size the lines got, the scales that fit.
SliderRange UIRenderer::psuXOffsets(const PsuTexts& t, float p, float W) const {
    ImFont* f = sharpReadoutFontForPx(p);
    float left = W, right = 0;
    for (const std::string& text : t.lines) {
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const float x = (W - textSize(f, p, text.c_str()).x) * 0.5f;
        left = std::min(left, x + textSize(f, p, text.substr(0, first).c_str()).x);
        right = std::max(right, x + textSize(f, p, text.substr(0, text.find_last_not_of(' ') + 1).c_str()).x);
    }
    if (left > right) left = right = W * 0.5f;
    return offsetsInside(kReadoutXRange, left - kPsuSideMarginPx, right - left, textSize(f, p, " ").x,
                         W - 2 * kPsuSideMarginPx, kOffsetStep);
}

void UIRenderer::offerPsuSliders(const PsuTexts& t, const PsuLayout& lay, float W) {
    ReadoutReach& reach = column.reach;
    const float p = lay.valuePx;
    reach.psuX = psuXOffsets(t, p, W);
    reach.psuY = lay.offsets;
    reach.psuFontScale = scalesThatFit(kPsuFontScaleRange, settings.psu_font_scale,
                                       sharpReadoutPx(settings.psu_font_scale), p, kScaleStep);
}

float UIRenderer::psuReadoutFullHeight(DeviceType type, float width) const {
    return psuFullHeight(psuTexts(type, width).in);
}

std::function<std::vector<float>(float)> UIRenderer::psuReadoutSizes(DeviceType type, float width) const {
    return [in = psuTexts(type, width).in](float height) mutable {
        in.height = height;
        const PsuLayout lay = layoutPsuReadout(in);
        return std::vector<float>{lay.titlePx, lay.valuePx, lay.peakDrawn ? lay.peakPx : 0.0f, lay.bottomPx};
    };
}

void UIRenderer::getPsuOutputLimits(float& maxVolts, float& maxAmps) const {
    const PsuLimits lim = psuOutputLimits(meterState.deviceIdCopy());
    maxVolts = lim.maxVolts;
    maxAmps = lim.maxAmps;
}

void UIRenderer::maybeSeedPsuSetpointsFromDevice() {
    PsuSeedInputs in;
    in.connected = meterState.connected.load();
    in.type = meterState.deviceType.load();
    if (in.connected && !column.psuSeed.psuSetpointsSeeded && deviceKind(in.type).supply) {
        in.setpointsValid = meterState.setpointsValid.load();
        in.setVoltage = meterState.setVoltage.load();
        in.setCurrent = meterState.setCurrent.load();
        in.voltage = meterState.voltage.load();
        in.current = meterState.current.load();
        getPsuOutputLimits(in.limits.maxVolts, in.limits.maxAmps);
    }
    seedPsuSetpoints(column.psuSeed, in, steadyNow(), column.psuVoltageInput, column.psuCurrentInput);
}

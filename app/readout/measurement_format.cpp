#include "app/readout/measurement_format.h"

#include <cmath>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

struct ModeText {
    const char* name;
    const char* unit;
};

constexpr ModeText kModeTexts[] = {
    {"Volts DC", "V"},  {"Volts AC", "V"}, {"Amps DC", "A"}, {"Amps AC", "A"},
    {"Ohms", "\u03A9"}, {"Cap", "F"},      {"Freq", "Hz"},   {"Period", "s"},
    {"Diode", "V"},     {"Cont", "\u03A9"}, {"Temp", "\u00B0C"}, {"Duty", "%"},
    {"Temp \u00B0F", "\u00B0F"}, {"hFE", ""}, {"NCV", ""},   {"Live", ""},
};
constexpr size_t kModeCount = sizeof(kModeTexts) / sizeof(kModeTexts[0]);

const ModeText* modeText(MeterMode mode) {
    const auto index = static_cast<uint32_t>(mode);
    return index < kModeCount ? &kModeTexts[index] : nullptr;
}

enum class UnitClass { Ohm, Volt, Ampere, General };

UnitClass classify(const char* unit) {
    if (std::strcmp(unit, "\u03A9") == 0) return UnitClass::Ohm;
    if (std::strcmp(unit, "V") == 0) return UnitClass::Volt;
    if (std::strcmp(unit, "A") == 0) return UnitClass::Ampere;
    return UnitClass::General;
}

// One prefix choice: the text between number and unit ("k", "M", "\u00B5",
// ...), or for the ohm class the whole text after the number; large values
// are divided by `divisor`, small ones multiplied by `multiplier`.
struct Scaled {
    const char* tail;
    bool withUnit = true;
    double divisor = 1.0;
    double multiplier = 1.0;
    bool scientific = false;
};

Scaled choose(UnitClass cls, double m) {
    constexpr Scaled plain{""};
    if (cls == UnitClass::Ohm) {
        if (m >= 1e6) return {"M\u03A9", false, 1e6};
        if (m >= 1e3) return {"k\u03A9", false, 1e3};
        return {" \u03A9", false};
    }
    if (m >= 1e9) return {"G", true, 1e9};
    if (m >= 1e6) return {"M", true, 1e6};
    if (m >= 1e3) return {"k", true, 1e3};
    if (m >= 1 || cls == UnitClass::Volt) return plain;
    if (m >= 1e-3) return {"m", true, 1.0, 1e3};
    if (cls == UnitClass::Ampere) return plain;
    if (m >= 1e-6) return {"\u00B5", true, 1.0, 1e6};
    if (m >= 1e-9) return {"n", true, 1.0, 1e9};
    return {"", true, 1.0, 1.0, true};
}

}  // namespace

const char* meterModeToString(MeterMode mode) {
    const ModeText* t = modeText(mode);
    return t ? t->name : "UNKNOWN";
}

const char* meterModeUnit(MeterMode mode) {
    const ModeText* t = modeText(mode);
    return t ? t->unit : "";
}

std::string formatMeasurement(double value, const char* unit, int decimals) {
    if (std::isnan(value) || std::fabs(value) > std::numeric_limits<double>::max()) {
        return "  ------  ";
    }
    const UnitClass cls = classify(unit);
    const double m = std::fabs(value);
    // Zero (also -0) takes the unprefixed form.
    const Scaled s = value == 0.0 ? choose(cls, 1.0) : choose(cls, m);
    const double shown = value == 0.0 ? 0.0 : value / s.divisor * s.multiplier;

    // printf's %f / %e rounding, but independent of the numeric locale.
    // Room for the widest double in fixed notation; the text is then cut to
    // the 63 bytes a 64-byte buffer would hold.
    char buf[512];
    const int precision = decimals < 0 ? 0 : (decimals > 100 ? 100 : decimals);
    const auto r = std::to_chars(buf, buf + sizeof buf, shown,
                                 s.scientific ? std::chars_format::scientific : std::chars_format::fixed,
                                 precision);
    std::string text(buf, r.ec == std::errc() ? r.ptr : buf);
    text += s.tail;
    if (s.withUnit) text += unit;
    if (text.size() > 63) text.resize(63);

    const size_t p = text.find('.');
    if (p != std::string::npos && p <= 4) text.insert(0, 5 - p, ' ');
    return text;
}

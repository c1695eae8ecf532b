#include "acquisition/unit_decoders.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "acquisition/unit_frames.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

float le32Float(const uint8_t* p) {
    return std::bit_cast<float>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

// The start of `s` as a number, like strtod in the C locale (optional sign,
// digits, point, exponent; the rest ignored). Non-finite results fail.
bool leadingNumber(const std::string& s, double& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') {
        ++b;
        if (b != e && *b == '-') return false;  // one sign only
    }
    double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

struct FunctionEntry {
    MeterMode mode;
    double multiplier;
};

FunctionEntry ut61Function(uint8_t code, unsigned r, const uint8_t* payload) {
    switch (code) {
    case 0: return {MeterMode::VoltsAC, 1};
    case 1: return {MeterMode::VoltsAC, 0.001};
    case 2: return {MeterMode::VoltsDC, 1};
    case 3: return {MeterMode::VoltsDC, 0.001};
    case 4: return {MeterMode::Freq, r <= 1 ? 1.0 : r <= 4 ? 1e3 : 1e6};
    case 5: return {MeterMode::Duty, 1};
    case 6: return {MeterMode::Ohms, r == 0 ? 1.0 : r <= 3 ? 1e3 : 1e6};
    case 7: return {MeterMode::Cont, 1};
    case 8: return {MeterMode::Diode, 1};
    case 9: return {MeterMode::Cap, r <= 1 ? 1e-9 : r <= 4 ? 1e-6 : 1e-3};
    case 10: return {MeterMode::Temp, 1};
    case 11: return {MeterMode::TempF, 1};
    case 12: return {MeterMode::AmpsDC, 1e-6};
    case 13: return {MeterMode::AmpsAC, 1e-6};
    case 14: return {MeterMode::AmpsDC, 1e-3};
    case 15: return {MeterMode::AmpsAC, 1e-3};
    case 16: case 23: case 27: return {MeterMode::AmpsDC, 1};
    case 17: case 22: case 26: return {MeterMode::AmpsAC, 1};
    case 18: return {MeterMode::HFE, 1};
    case 19: return {MeterMode::Live, 1};
    case 20: return {MeterMode::NCV, 1};
    case 21: case 24: return {MeterMode::VoltsAC, 1};
    case 25: return {(payload[13] & 0x08) ? MeterMode::VoltsAC : MeterMode::VoltsDC, 1};
    default: return {MeterMode::Unknown, 1};
    }
}

// Rounds to `decimals` places in single precision, half away from zero. A
// scaled value that is not finite keeps the float unrounded.
float roundDecimals(float f, unsigned decimals) {
    if (decimals > 8) decimals = 8;
    const float scale = std::pow(10.0f, float(decimals));
    const float scaled = f * scale;
    if (!std::isfinite(scaled)) return f;
    return std::round(scaled) / scale;
}

// overloadSign +1: +inf, -1: -inf; 0: valid only when the float is finite,
// the value the float times `scale`.
UnitReading finishFloatReading(float f, int overloadSign, MeterMode mode, double scale) {
    UnitReading r;
    r.mode = mode;
    if (overloadSign != 0) {
        r.overload = true;
        r.value = overloadSign > 0 ? kInf : -kInf;
        r.valid = true;
    } else if (std::isfinite(f)) {
        r.value = double(f) * scale;
        r.valid = true;
    }
    return r;
}

// UT171 overload state (low nibble): 1 positive, 2 negative, else none.
int ut171OverloadSign(uint8_t precision) {
    const unsigned state = precision & 0x0F;
    return state == 1 ? 1 : state == 2 ? -1 : 0;
}

// UT181 precision byte: bit 0 positive, bit 1 negative overload; the meter
// may set both, which is an overload all the same (shown as positive).
int ut181OverloadSign(uint8_t precision) {
    if (precision & 0x01) return 1;
    if (precision & 0x02) return -1;
    return 0;
}

MeterMode ut171Unit(uint8_t code) {
    static constexpr MeterMode kUt171Units[32] = {
        MeterMode::VoltsDC, MeterMode::VoltsAC, MeterMode::VoltsDC, MeterMode::VoltsDC,  // 0-3
        MeterMode::VoltsAC, MeterMode::VoltsDC, MeterMode::AmpsDC,  MeterMode::AmpsAC,   // 4-7
        MeterMode::AmpsDC,  MeterMode::AmpsDC,  MeterMode::AmpsAC,  MeterMode::AmpsDC,   // 8-11
        MeterMode::AmpsDC,  MeterMode::AmpsAC,  MeterMode::AmpsDC,  MeterMode::Ohms,     // 12-15
        MeterMode::Ohms,    MeterMode::Ohms,    MeterMode::Freq,    MeterMode::Freq,     // 16-19
        MeterMode::Freq,    MeterMode::Duty,    MeterMode::Cap,     MeterMode::Cap,      // 20-23
        MeterMode::Cap,     MeterMode::Temp,    MeterMode::TempF,   MeterMode::Diode,    // 24-27
        MeterMode::Cont,    MeterMode::Ohms,    MeterMode::Ohms,    MeterMode::Ohms,     // 28-31
    };
    return code < 32 ? kUt171Units[code] : MeterMode::Unknown;
}

FunctionEntry ut8802Function(uint8_t code) {
    switch (code) {
    case 1: return {MeterMode::VoltsDC, 0.001};
    case 3: case 4: case 5: case 6: return {MeterMode::VoltsDC, 1};
    case 9: case 10: case 11: case 12: return {MeterMode::VoltsAC, 1};
    case 13: return {MeterMode::AmpsDC, 1e-6};
    case 14: case 17: case 18: return {MeterMode::AmpsDC, 1e-3};
    case 16: case 19: case 20: return {MeterMode::AmpsAC, 1e-3};
    case 22: return {MeterMode::AmpsDC, 1};
    case 24: return {MeterMode::AmpsAC, 1};
    case 25: return {MeterMode::Ohms, 1};
    case 26: case 27: case 28: return {MeterMode::Ohms, 1e3};
    case 29: case 31: return {MeterMode::Ohms, 1e6};
    case 34: return {MeterMode::Duty, 1};
    case 35: case 42: return {MeterMode::Diode, 1};
    case 36: return {MeterMode::Cont, 1};
    case 37: return {MeterMode::HFE, 1};
    case 39: return {MeterMode::Cap, 1e-9};
    case 40: return {MeterMode::Cap, 1e-6};
    case 41: return {MeterMode::Cap, 1e-3};
    case 43: return {MeterMode::Freq, 1};
    case 44: return {MeterMode::Freq, 1e3};
    case 45: return {MeterMode::Freq, 1e6};
    default: return {MeterMode::Unknown, 1};
    }
}

// UT880 family. The UT8804E sends 0x31 for volts DC and 0x41 for millivolts
// DC (its unit text says "VDC" and "mVDC").
FunctionEntry ut880Function(uint8_t code) {
    switch (code) {
    case 0x11: case 0x31: return {MeterMode::VoltsDC, 1};
    case 0x41: return {MeterMode::VoltsDC, 1e-3};
    case 0x21: return {MeterMode::VoltsAC, 1};
    case 0xB1: return {MeterMode::AmpsDC, 1};
    case 0xB2: return {MeterMode::AmpsAC, 1};
    case 0x51: case 0x52: return {MeterMode::Ohms, 1};
    case 0x72: return {MeterMode::Freq, 1};
    case 0x73: return {MeterMode::Period, 1};
    case 0x81: return {MeterMode::Cap, 1};
    case 0x82: case 0xA2: return {MeterMode::Cont, 1};
    case 0x91: return {MeterMode::Temp, 1};
    case 0x92: return {MeterMode::TempF, 1};
    case 0xA1: return {MeterMode::Diode, 1};
    default: return {MeterMode::Unknown, 1};
    }
}

// The factor of an SI prefix letter ("m" of "mVDC" 0.001, "k" of "kHz"
// 1000); 0 when `c` is no prefix.
double siPrefixFactor(uint8_t c) {
    switch (c) {
    case 'p': return 1e-12;
    case 'n': return 1e-9;
    case 'u': return 1e-6;
    case 'm': return 1e-3;
    case 'k': return 1e3;
    case 'M': return 1e6;
    case 'G': return 1e9;
    default: return 0;
    }
}

// UT181A unit text, zero padded: an optional SI prefix, the unit ("~" is
// ohm, 0xB0 'C' / 0xB0 'F' degrees), for volts and amps the coupling. A unit
// without a mode of ours (dBV, dBm, S, AC+DC) is Unknown; the prefix scales
// the value whatever the unit.
FunctionEntry ut181Unit(const uint8_t* text) {
    const size_t n = std::find(text, text + 8, 0) - text;
    std::string unit(reinterpret_cast<const char*>(text), n);
    double scale = unit.empty() ? 0 : siPrefixFactor(uint8_t(unit[0]));
    if (scale != 0) {
        unit.erase(0, 1);
    } else {
        scale = 1;
    }
    static const struct {
        const char* unit;
        MeterMode mode;
    } kUnits[] = {
        {"VDC", MeterMode::VoltsDC}, {"VAC", MeterMode::VoltsAC}, {"ADC", MeterMode::AmpsDC},
        {"AAC", MeterMode::AmpsAC},  {"~", MeterMode::Ohms},      {"F", MeterMode::Cap},
        {"Hz", MeterMode::Freq},     {"%", MeterMode::Duty},      {"s", MeterMode::Period},
        {"\xB0" "C", MeterMode::Temp}, {"\xB0" "F", MeterMode::TempF},
    };
    for (const auto& k : kUnits)
        if (unit == k.unit) return {k.mode, scale};
    return {MeterMode::Unknown, scale};
}

}  // namespace

UnitReading unitParseMeasurement(const uint8_t* p, size_t n) {
    UnitReading r;
    if (n < 14) return r;
    const uint8_t code = p[0];
    const unsigned range = p[1] < 0x30 ? (p[1] & 0x0F) : unsigned(p[1] - 0x30);
    const FunctionEntry fn = ut61Function(code, range, p);
    std::string text;
    for (size_t i = 2; i <= 8; ++i)
        if (p[i] >= 0x20 && p[i] <= 0x7E) text.push_back(char(p[i]));
    r.mode = fn.mode;
    std::string s;
    for (char c : text)
        if (c != ' ') s.push_back(c);
    const bool hasO = text.find_first_of("Oo") != std::string::npos;
    const bool hasL = text.find_first_of("Ll") != std::string::npos;
    if (hasO && hasL) {
        // "-OL", "-O.L", "-OL." and "-.OL" are a negative overload.
        r.value = !s.empty() && s[0] == '-' ? -kInf : kInf;
        r.overload = true;
        r.valid = true;
        return r;
    }
    if (s.empty()) return r;
    double x = 0;
    if (leadingNumber(s, x)) {
        r.value = code <= 27 ? x * fn.multiplier : x;
        r.valid = true;
    } else if (s == "EF") {
        r.value = 0;
        r.valid = true;
    }
    // Dashes (no value on the display) and any other text: no reading.
    return r;
}

UnitReading ut171ParseMeasurement(const uint8_t* p, size_t n) {
    if (n < 11 || p[0] != 0x02) return {};
    float f = le32Float(p + 5);
    if (p[3] == 0x1D) {
        UnitReading r;
        if (!std::isfinite(f)) return r;
        f = roundDecimals(f, 1);
        if (!std::isfinite(f)) return r;
        r.value = f;
        r.mode = MeterMode::Freq;
        r.valid = true;
        return r;
    }
    const unsigned decimals = p[9] >> 4;
    if (std::isfinite(f) && decimals != 0) f = roundDecimals(f, decimals);
    return finishFloatReading(f, ut171OverloadSign(p[9]), ut171Unit(p[10]), 1);
}

UnitReading ut181ParseMeasurement(const uint8_t* p, size_t n) {
    if (n < 19 || p[0] != 0x02) return {};
    // Bits 4..6 of byte 1 give the layout. 0: the value, then its unit
    // text. 0x20 min/max: the present value, then maximum, average and
    // minimum (each float, precision byte, 4-byte time), then the unit text.
    // Relative (0x10) and peak (0x40) packets give no reading.
    size_t unitAt = 11;
    switch (p[1] & 0x70) {
    case 0x00: break;
    case 0x20: unitAt = 38; break;
    default: return {};
    }
    if (n < unitAt + 8) return {};
    float f = le32Float(p + 6);
    const unsigned decimals = p[10] >> 4;
    if (std::isfinite(f) && decimals != 0) f = roundDecimals(f, decimals);
    const FunctionEntry unit = ut181Unit(p + unitAt);
    return finishFloatReading(f, ut181OverloadSign(p[10]), unit.mode, unit.multiplier);
}

UnitReading ut8802ParseMeasurement(const uint8_t* b) {
    UnitReading r;
    unsigned sum = 0;
    for (size_t k = 0; k < 7; ++k) sum += b[k];
    if (b[0] != 0xAC || ((sum ^ b[7]) & 0x7F) != 0) return r;
    const FunctionEntry fn = ut8802Function(b[1]);
    r.mode = fn.mode;
    if (b[7] & 0x80) return r;
    if (b[6] & 0x40) {
        r.value = kInf;
        r.overload = true;
        r.valid = true;
        return r;
    }
    const uint8_t digits[5] = {uint8_t(b[4] & 0x0F), uint8_t(b[3] >> 4), uint8_t(b[3] & 0x0F),
                               uint8_t(b[2] >> 4), uint8_t(b[2] & 0x0F)};
    const unsigned point = b[5] & 0x0F;
    std::string text;
    for (size_t i = 0; i < 5; ++i) {
        if (digits[i] > 9) return r;
        if (point >= 1 && point <= 5 && i == 5 - point) text.push_back('.');
        text.push_back(char('0' + digits[i]));
    }
    double x = 0;
    if (!leadingNumber(text, x)) return r;
    if (b[6] & 0x80) x = -x;
    r.value = x * fn.multiplier;
    r.valid = true;
    return r;
}

UnitReading ut880ParseMeasurement(const uint8_t* p, size_t n) {
    UnitReading r;
    if (n < 10 || p[0] != 0x02) return r;
    if ((p[4] >> 4) == 0xC) {
        r.value = kInf;
        r.overload = true;
        r.valid = true;
        return r;  // mode stays unknown
    }
    const float f = le32Float(p + 6);
    if (!std::isfinite(f)) return r;
    const FunctionEntry fn = ut880Function(p[4]);
    // The display's unit text, when the payload carries one, tells the scale.
    double scale = fn.multiplier;
    if (n >= 15) {
        const std::string unit = unitSanitizeName(p + 11, 4);
        if (!unit.empty()) {
            const double prefix = siPrefixFactor(uint8_t(unit[0]));
            scale = prefix != 0 ? prefix : 1;
        }
    }
    r.value = double(f) * scale;
    r.mode = fn.mode;
    r.valid = true;
    return r;
}

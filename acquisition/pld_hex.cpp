/*
 * Turns text lines that end in eight hex digits into volts, amperes and watts, and tells whether a
 * byte stream carries such lines. Decoding skips leading separators, refuses lines starting with
 * "P" and reads only the last eight characters left after trimming. Identification searches a
 * bounded text for the banner word first, then for a plausible reading at any offset. Both paths
 * share one digit decoder, and nothing is kept here between calls.
 */
#include "acquisition/pld_hex.h"

#include <cmath>

#include "common/ascii.h"

namespace {

constexpr char kRecordSeparator = 0x1E;
constexpr double kVoltsPerCount = 0.003125;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Eight hex digits: current from the first four (two's complement, mA,
// magnitude), voltage from the last four.
bool decodeDigits(const char* d, double& voltage, double& current) {
    // "03E81900" gives raw 1000 and 6400, so 1 A and 20 V. A bad digit returns before either
    // output is written.
    unsigned raw[2] = {0, 0};
    for (int k = 0; k < 8; ++k) {
        const int h = hexValue(d[k]);
        if (h < 0) return false;
        raw[k / 4] = (raw[k / 4] << 4) | static_cast<unsigned>(h);
    }
    // The 16-bit cast brings back the sign: FC18 becomes -1000 and reads as 1 A, not 64.536 A.
    const int signedCurrent = static_cast<int16_t>(static_cast<uint16_t>(raw[0]));
    current = std::abs(signedCurrent) * 0.001;
    voltage = raw[1] * kVoltsPerCount;
    return true;
}

}  // namespace

namespace {

// Where the body starts: after blanks, record separators, blanks.
size_t bodyStart(const char* line, size_t length) {
    size_t b = 0;
    while (b < length && isBlank(line[b])) ++b;
    while (b < length && line[b] == kRecordSeparator) ++b;
    while (b < length && isBlank(line[b])) ++b;
    return b;
}

}  // namespace

bool pld_is_banner(const char* line, size_t length) {
    const size_t b = bodyStart(line, length);
    return b < length && line[b] == 'P';
}

PldReading pld_decode_line(const char* line, size_t length) {
    PldReading r;
    const size_t b = bodyStart(line, length);
    if (b >= length || line[b] == 'P') return r;
    size_t e = length;
    // Blanks at the end are not trimmed, so one there makes the digit decoding fail.
    while (e > b && (line[e - 1] == '\n' || line[e - 1] == '\r' || line[e - 1] == kRecordSeparator))
        --e;
    if (e - b < 8) return r;
    if (!decodeDigits(line + e - 8, r.voltage, r.current)) return r;
    r.power = r.current * r.voltage;
    r.valid = std::isfinite(r.voltage) && std::isfinite(r.current);
    return r;
}

bool pld_decode_hex_line(const char* line, size_t length, double& voltage, double& current,
                         double& power) {
    const PldReading r = pld_decode_line(line, length);
    if (!r.valid) return false;
    voltage = r.voltage;
    current = r.current;
    power = r.power;
    return true;
}

bool pld_probe_acc_hex_telemetry(const std::string& text) {
    if (text.size() < 8) return false;
    // Every offset is tried because the text may begin in the middle of a line.
    for (size_t at = 0; at + 8 <= text.size(); ++at) {
        double v = 0.0;
        double i = 0.0;
        if (decodeDigits(text.data() + at, v, i) && v >= 0.0 && v <= 52.0 && i <= 35.0) return true;
    }
    return false;
}

void pld_accumulate(std::string& text, const uint8_t* data, size_t length) {
    text.append(reinterpret_cast<const char*>(data), length);
    // Keeping the tail lets a banner split over two chunks still match.
    if (text.size() > 2048) text.erase(0, text.size() - 1024);
}

bool pld_stream_identifies(const std::string& text) {
    static constexpr char kBanner[] = "plducm";
    for (size_t at = 0; at + 6 <= text.size(); ++at) {
        size_t k = 0;
        while (k < 6 && gp::ascii::toLower(text[at + k]) == kBanner[k]) ++k;
        if (k == 6) return true;
    }
    return pld_probe_acc_hex_telemetry(text);
}

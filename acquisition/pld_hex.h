#pragma once
// PLD USB-C meter stream: text lines ending in eight hex digits (four for the
// current in mA, two's complement; four for the voltage in 3.125 mV steps),
// and a banner line beginning "PLDUCM". Pure functions shared by the worker
// and the stand-alone probe.
#include <cstddef>
#include <cstdint>
#include <string>

// The member line holds at most 159 characters.
constexpr size_t kPldLineCapacity = 160;

struct PldReading {
    bool valid = false;
    double voltage = 0.0;  // V
    double current = 0.0;  // A, magnitude
    double power = 0.0;    // W
};

// Decodes one line without its terminator. Not valid for the banner (and any
// line starting with "P"), lines with fewer than eight characters left after
// trimming, and a non-hex last eight.
PldReading pld_decode_line(const char* line, size_t length);

// A line that carries no reading by design: its first character after the
// leading separators is "P" (the "PLDUCM" banner).
bool pld_is_banner(const char* line, size_t length);

// pld_decode_line into three outputs (all written on true).
bool pld_decode_hex_line(const char* line, size_t length, double& voltage, double& current,
                         double& power);

// Eight hex digits anywhere in the text that decode to at most 52 V and 35 A.
bool pld_probe_acc_hex_telemetry(const std::string& text);

// Appends received bytes to the identification text; beyond 2048 bytes only
// the newest 1024 remain.
void pld_accumulate(std::string& text, const uint8_t* data, size_t length);

// The stream tests of identification: "PLDUCM" in any case, or a plausible
// reading anywhere in the accumulated text.
bool pld_stream_identifies(const std::string& text);

// Line assembly: CR or LF ends a non-empty line, which goes to
// onLine(line, length); a 160th character discards the line with itself.
// Stops early when onLine returns false and gives the bytes consumed.
template <typename OnLine>
size_t pld_assemble_lines(char* line, size_t& lineLength, const uint8_t* data, size_t length,
                          OnLine&& onLine) {
    for (size_t k = 0; k < length; ++k) {
        const uint8_t c = data[k];
        if (c == '\r' || c == '\n') {
            const size_t n = lineLength;
            lineLength = 0;
            if (n > 0 && !onLine(static_cast<const char*>(line), n)) return k + 1;
        } else if (lineLength < kPldLineCapacity - 1) {
            line[lineLength++] = static_cast<char>(c);
        } else {
            lineLength = 0;
        }
    }
    return length;
}

// One received chunk of an identification or a probe: accumulates it and
// runs the stream tests (true: identified by the stream); otherwise feeds it
// through the line assembly, where onLine decides as above.
template <typename OnLine>
bool pld_listen(std::string& text, char* line, size_t& lineLength, const uint8_t* data,
                size_t length, OnLine&& onLine) {
    pld_accumulate(text, data, length);
    if (pld_stream_identifies(text)) return true;
    pld_assemble_lines(line, lineLength, data, length, onLine);
    return false;
}

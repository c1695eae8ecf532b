#include "acquisition/ble_parser.h"

namespace {

// Function code (header bits 6-9) to mode; 14 and 15 are unassigned.
constexpr MeterMode kFunctionModes[16] = {
    MeterMode::VoltsDC, MeterMode::VoltsAC, MeterMode::AmpsDC, MeterMode::AmpsAC,
    MeterMode::Ohms,    MeterMode::Cap,     MeterMode::Freq,   MeterMode::Duty,
    MeterMode::Temp,    MeterMode::TempF,   MeterMode::Diode,  MeterMode::Cont,
    MeterMode::HFE,     MeterMode::NCV,     MeterMode::Unknown, MeterMode::Unknown,
};

// Decimals code (header bits 0-2) 0-6; 7 is the overload.
constexpr double kDecimalDivisors[7] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};

// Prefix code (header bits 3-5): 1 nano .. 6 mega; 0 and 7 leave the value.
constexpr double kPrefixFactors[8] = {1.0, 1e-9, 1e-6, 1e-3, 1.0, 1e3, 1e6, 1.0};

uint16_t wordAt(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool BLEParser::parse(const uint8_t* data, size_t length, BLEReading& out) {
    if (data == nullptr || length < 6) return false;
    const uint16_t header = wordAt(data);
    const uint16_t status = wordAt(data + 2);
    const uint16_t raw = wordAt(data + 4);
    if ((header & 0xF000) != 0xF000) return false;

    BLEReading r;
    r.statusFlag0 = status & 0x01;
    r.statusFlag1 = status & 0x02;
    r.statusFlag2 = status & 0x04;
    r.statusFlag3 = status & 0x08;
    r.statusFlag4 = status & 0x10;
    r.statusFlag5 = status & 0x20;

    const unsigned decimals = header & 0x07;
    r.overload = decimals == 7;
    if (r.overload) {
        r.value = kOverloadValue;
    } else {
        // The meter's sign threshold is 0x7FFF: that word is already negative.
        const double count = raw < 0x7FFF ? static_cast<double>(raw)
                                          : -static_cast<double>(raw & 0x7FFF);
        r.value = count / kDecimalDivisors[decimals] * kPrefixFactors[(header >> 3) & 0x07];
    }
    r.mode = kFunctionModes[(header >> 6) & 0x0F];
    out = r;
    return true;
}

#pragma once
// FNIRSI USB power meter packets: the command CRC and the data report decoder.
// A packet is 64 bytes: 0xAA, the kind, parameters or data, and in commands a
// CRC-8 of bytes 0..62 in byte 63.
#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kFnirsiPacketSize = 64;
constexpr uint8_t kFnirsiStart1 = 0x81;
constexpr uint8_t kFnirsiStart2 = 0x82;
constexpr uint8_t kFnirsiKeepAlive = 0x83;

// CRC-8, polynomial 0x39, initial 0, MSB first, no reflection, no final XOR.
uint8_t fnirsiCrc8(const uint8_t* data, size_t n);

// An all-zero command of the given kind with its CRC in byte 63.
std::array<uint8_t, kFnirsiPacketSize> fnirsiCommand(uint8_t kind);

// One sample of a data report, in base units.
struct FnirsiSample {
    double voltage = 0.0;       // V
    double current = 0.0;       // A
    double dataPlus = 0.0;      // V
    double dataMinus = 0.0;     // V
    double temperatureC = 0.0;  // °C
};

// Decodes the four samples of a data report (0xAA 0x04). False, with `out`
// untouched, for a packet shorter than 64 bytes or of another kind.
bool fnirsiDecodeDataReport(const uint8_t* packet, size_t n, std::array<FnirsiSample, 4>& out);

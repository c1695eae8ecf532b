/*
 * Builds the meter's command packets and turns its data reports into volts, amperes and degrees,
 * with no state kept between calls.
 */
#include "acquisition/fnirsi_report.h"

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

uint8_t fnirsiCrc8(const uint8_t* data, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0x39) : uint8_t(crc << 1);
    }
    return crc;
}

std::array<uint8_t, kFnirsiPacketSize> fnirsiCommand(uint8_t kind) {
    std::array<uint8_t, kFnirsiPacketSize> p{};
    p[0] = 0xAA;
    p[1] = kind;
    // The CRC covers bytes 0 to 62, so it is computed last.
    p[63] = fnirsiCrc8(p.data(), 63);
    return p;
}

bool fnirsiDecodeDataReport(const uint8_t* packet, size_t n, std::array<FnirsiSample, 4>& out) {
    if (n < kFnirsiPacketSize || packet[0] != 0xAA || packet[1] != 0x04) return false;
    for (size_t k = 0; k < 4; ++k) {
        // Samples are 15 bytes apart from byte 2, so the fourth ends at byte 61, inside the
        // packet. A raw voltage of 500000 gives 5.0 V; byte 12 of a sample is not read.
        const uint8_t* s = packet + 2 + 15 * k;
        out[k].voltage = le32(s) / 100000.0;
        out[k].current = le32(s + 4) / 100000.0;
        out[k].dataPlus = le16(s + 8) / 1000.0;
        out[k].dataMinus = le16(s + 10) / 1000.0;
        out[k].temperatureC = le16(s + 13) / 10.0;
    }
    return true;
}

/*
 * Builds and checks Modbus RTU frames for a supply and turns register values into readings. Both
 * kinds of request go through one builder that appends the CRC, and a reply counts only when
 * address, function, length and CRC agree. The probe reads the first four registers, which also
 * supply the identification text. The model id among them selects the divisors for decoding
 * status.
 */
#include "acquisition/riden_modbus.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "acquisition/family_ids.h"
#include "platform/serial_port.h"

namespace {

// The frame needs room for two more bytes after `length`.
void putCrc(uint8_t* frame, size_t length) {
    const uint16_t crc = RidenModbus::crc16(frame, length);
    frame[length] = static_cast<uint8_t>(crc & 0xFF);
    frame[length + 1] = static_cast<uint8_t>(crc >> 8);
}

// Reads two bytes past `length`, so callers check the size of the reply first.
bool crcMatches(const uint8_t* data, size_t length) {
    const uint16_t crc = RidenModbus::crc16(data, length);
    return data[length] == (crc & 0xFF) && data[length + 1] == (crc >> 8);
}

// `volts` and `amps` are register counts per unit: 5000 is 50 V at 100 but 5 V at 1000.
struct ModelScale {
    uint16_t model;
    const char* name;
    int volts;
    int amps;
};
// By the published register notes of the RD60xx family.
constexpr ModelScale kModels[] = {
    {60061, "RD6006", 100, 1000},
    {60062, "RD6006", 100, 1000},
    {60065, "RD6006P", 1000, 10000},
    {60121, "RD6012", 100, 100},
    {60125, "RD6012P", 1000, 10000},  // 1000 in the 12 A range
    {60181, "RD6018", 100, 100},
    {60241, "RD6024", 100, 100},
};
constexpr uint16_t kRd6012p = 60125;

const ModelScale* findModel(uint16_t model) {
    for (const ModelScale& m : kModels)
        if (m.model == model) return &m;
    return nullptr;
}

// `a` and `b` are start and count for a read, register and value for a write. Reading four
// registers from 0 at slave 1 gives 01 03 00 00 00 04, then the CRC.
void buildRequest(uint8_t slave, uint8_t function, uint16_t a, uint16_t b, uint8_t out[8]) {
    out[0] = slave;
    out[1] = function;
    out[2] = static_cast<uint8_t>(a >> 8);
    out[3] = static_cast<uint8_t>(a & 0xFF);
    out[4] = static_cast<uint8_t>(b >> 8);
    out[5] = static_cast<uint8_t>(b & 0xFF);
    putCrc(out, 6);
}

}  // namespace

uint16_t RidenModbus::crc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Bits are taken lowest first, which is why the shifts go right and the polynomial is the
        // reflected one.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

void RidenModbus::buildReadHolding(uint8_t slave, uint16_t start, uint16_t count, uint8_t out[8]) {
    buildRequest(slave, 0x03, start, count, out);
}

void RidenModbus::buildWriteSingle(uint8_t slave, uint16_t reg, uint16_t value, uint8_t out[8]) {
    buildRequest(slave, 0x06, reg, value, out);
}

bool RidenModbus::verifyWrite06Response(const uint8_t* data, size_t length, uint8_t slave) {
    return length >= 8 && data[0] == slave && data[1] == 0x06 && crcMatches(data, 6);
}

bool RidenModbus::verifyWrite06Exception(const uint8_t* data, size_t length, uint8_t slave) {
    // An exception repeats the function code with its top bit set, so 0x06 comes back as 0x86. The
    // CRC covers address, function and exception code.
    return length >= 5 && data[0] == slave && data[1] == 0x86 && crcMatches(data, 3);
}

bool RidenModbus::parseRead03Response(const uint8_t* data, size_t length, uint8_t slave,
                                      uint16_t* registers, size_t capacity, size_t& count) {
    if (length < 5 || data[0] != slave || data[1] != 0x03) return false;
    const size_t byteCount = data[2];
    if (byteCount % 2 != 0 || byteCount > 252) return false;
    const size_t regs = byteCount / 2;
    // Five bytes surround the data: address, function, byte count and two of CRC. Four registers
    // therefore need 13 bytes, and a shorter, still growing reply fails here and can be tried
    // again.
    if (regs > capacity || length < byteCount + 5) return false;
    // Neither `registers` nor `count` is written before the CRC has matched.
    if (!crcMatches(data, byteCount + 3)) return false;
    for (size_t i = 0; i < regs; ++i)
        registers[i] = static_cast<uint16_t>((data[3 + 2 * i] << 8) | data[4 + 2 * i]);
    count = regs;
    return true;
}

RidenScale RidenModbus::scaleFor(uint16_t model, uint16_t currentRange) {
    RidenScale s;
    if (const ModelScale* m = findModel(model)) {
        s.volts = m->volts;
        // A register of 10000 is 10 A in the higher range but 1 A in the lower one.
        s.amps = (model == kRd6012p && currentRange != 0) ? 1000 : m->amps;
    } else if (model >= 60060 && model <= 60069) {
        s.amps = 1000;
    }
    return s;
}

bool RidenModbus::hasCurrentRanges(uint16_t model) { return model == kRd6012p; }

std::string RidenModbus::modelName(uint16_t model) {
    if (const ModelScale* m = findModel(model)) return m->name;
    return "RD" + std::to_string(model / 10u);
}

std::string RidenModbus::makeDeviceIdString(const uint16_t registers[4]) {
    // The last digit is dropped, so 60062 and 60065 both give RD6006 in this text.
    const unsigned model = registers[kModel] / 10u;
    // Widening before the shift keeps a high word of 0x8000 or more out of the sign bit of an int.
    const uint32_t serial = (static_cast<uint32_t>(registers[kSerialHigh]) << 16) + registers[kSerialLow];
    char text[64];
    std::snprintf(text, sizeof text, "%sRD%u,%08u,%u.%02u", kRidenIdPrefix, model, static_cast<unsigned>(serial),
                  registers[kFirmware] / 100u, registers[kFirmware] % 100u);
    return text;
}

RidenStatus RidenModbus::decodeStatus(const uint16_t* registers, size_t count, uint16_t first, uint16_t model) {
    RidenStatus s;
    const bool ranged = hasCurrentRanges(model);
    // The window must reach the last register read below. Starting at 8, that takes at least 11
    // registers, or 13 for a model with current ranges; otherwise the status stays not valid.
    if (first > kSetVoltage || first + count <= (ranged ? kCurrentRange : kOutput)) return s;
    // Turns an absolute register number into an index, which is in bounds only because of the
    // window check above.
    auto reg = [&](uint16_t r) { return registers[r - first]; };
    s.scale = scaleFor(model, ranged ? reg(kCurrentRange) : 0);
    const double volts = s.scale.volts, amps = s.scale.amps;
    const uint16_t protection = reg(kProtection);
    const uint16_t regulation = reg(kRegulation);
    s.ovp = protection == 1;
    s.ocp = protection == 2;
    s.otp = protection == 3;
    s.psuState = regulation == 0 ? 1 : regulation == 1 ? 2 : -1;
    s.outputOn = reg(kOutput) != 0;
    s.voltage = reg(kOutVoltage) / volts;
    s.current = reg(kOutCurrent) / amps;
    // The two words form one 32-bit count of hundredths of a watt: high 1 and low 0 make 655.36 W.
    s.power = (static_cast<uint32_t>(reg(kOutPowerHigh)) * 65536u + reg(kOutPowerLow)) / 100.0;
    s.setVoltage = reg(kSetVoltage) / volts;
    s.setCurrent = reg(kSetCurrent) / amps;
    s.keypadLocked = reg(kKeypadLock) != 0;
    s.valid = true;
    return s;
}

bool RidenModbus::tryProbePort(gp::serial::SerialPort& port, uint16_t registers[4], int timeoutMs) {
    // The parser expects the frame at the first byte of the buffer, so leftover input would hide
    // the reply.
    port.purge(true, true);
    uint8_t request[8];
    buildReadHolding(kSlave, kModel, 4, request);
    size_t written = 0;
    int err = 0;
    if (!port.write(request, sizeof request, written, err)) return false;

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buffer[256];
    size_t have = 0;
    while (std::chrono::steady_clock::now() < end) {
        // A full buffer without a valid reply is dropped, as no room would be left for the next
        // read.
        if (have == sizeof buffer) have = 0;
        const long n = port.read(buffer + have, sizeof buffer - have, 100, gp::serial::ReadMode::FirstByte);
        if (n < 0) return false;
        have += static_cast<size_t>(n);
        size_t count = 0;
        // The whole buffer is parsed again after each read, since a reply may arrive in pieces. A
        // valid reply with fewer than four registers is not accepted.
        if (parseRead03Response(buffer, have, kSlave, registers, 4, count) && count == 4) return true;
    }
    return false;
}

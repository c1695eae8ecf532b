#pragma once
// Modbus RTU codec for Riden RD60xx power supplies: CRC, request frames,
// reply checks, the scales by model and the identification text. Stateless.
//
// Register values are big-endian on the wire, the CRC little-endian.
#include <cstddef>
#include <cstdint>
#include <string>

namespace gp::serial {
class SerialPort;
}

// Divisors from registers to volts and amperes (watts are by 100 on every
// model).
struct RidenScale {
    int volts = 100;
    int amps = 100;
};

// The supply's state from its status registers.
struct RidenStatus {
    bool valid = false;  // the registers covered kSetVoltage to kOutput (to kCurrentRange where it counts)
    double voltage = 0.0;
    double current = 0.0;
    double power = 0.0;
    double setVoltage = 0.0;
    double setCurrent = 0.0;
    bool ovp = false;
    bool ocp = false;
    bool otp = false;
    int psuState = -1;  // 1 constant voltage, 2 constant current, else -1
    bool outputOn = false;
    bool keypadLocked = false;
    RidenScale scale;  // the divisors the values were read with
};

class RidenModbus {
public:
    static constexpr uint8_t kSlave = 1;

    // Registers the serial worker reads and writes.
    enum Register : uint16_t {
        kModel = 0,
        kSerialHigh = 1,
        kSerialLow = 2,
        kFirmware = 3,
        kSetVoltage = 8,
        kSetCurrent = 9,
        kOutVoltage = 10,
        kOutCurrent = 11,
        kOutPowerHigh = 12,
        kOutPowerLow = 13,
        kKeypadLock = 15,
        kProtection = 16,  // 1 over-voltage, 2 over-current, 3 over-temperature
        kRegulation = 17,
        kOutput = 18,
        kCurrentRange = 20,  // RD6012P: 0 the 6 A range, 1 the 12 A range
    };

    // Standard Modbus CRC-16: initial 0xFFFF, reflected polynomial 0xA001.
    static uint16_t crc16(const uint8_t* data, size_t length);

    static void buildReadHolding(uint8_t slave, uint16_t start, uint16_t count, uint8_t out[8]);
    static void buildWriteSingle(uint8_t slave, uint16_t reg, uint16_t value, uint8_t out[8]);

    // An 8-byte 0x06 echo from `slave` with a good CRC (register and value are
    // not compared with the request).
    static bool verifyWrite06Response(const uint8_t* data, size_t length, uint8_t slave);
    // A 5-byte 0x86 exception reply from `slave` with a good CRC.
    static bool verifyWrite06Exception(const uint8_t* data, size_t length, uint8_t slave);
    // A 0x03 reply starting at data[0]: even byte count of at most 252, all of
    // it present, registers fitting `capacity`, good CRC. Stores the registers
    // and their count; bytes after the frame are ignored.
    static bool parseRead03Response(const uint8_t* data, size_t length, uint8_t slave,
                                    uint16_t* registers, size_t capacity, size_t& count);

    // `count` registers from register `first` (as parseRead03Response stores
    // them) of a supply with model id `model`, at that model's scale. A model
    // with current ranges needs its range register in the window.
    static RidenStatus decodeStatus(const uint16_t* registers, size_t count, uint16_t first, uint16_t model);

    // The scale by model id: the P models read volts in mV and amperes in
    // 0.1 mA, the RD6012P in mA while in its 12 A range (`currentRange` 1).
    // Unknown ids: volts by 100, amperes by 1000 for 60060 to 60069, else by
    // 100.
    static RidenScale scaleFor(uint16_t model, uint16_t currentRange);
    // The model's current scale follows its range register.
    static bool hasCurrentRanges(uint16_t model);
    // "RD6006P" and "RD6012P" for the P models, else "RD<model/10>".
    static std::string modelName(uint16_t model);
    // "Riden,RD<model/10>,<serial, 8 digits>,<firmware/100 with 2 decimals>".
    static std::string makeDeviceIdString(const uint16_t registers[4]);

    // On a port the caller has opened and configured: asks for registers 0-3
    // and waits up to `timeoutMs` after the write for a valid 4-register reply.
    static bool tryProbePort(gp::serial::SerialPort& port, uint16_t registers[4], int timeoutMs);
};

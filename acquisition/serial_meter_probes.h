#pragma once
// Stand-alone probes of the serial families, run by the UI's background serial
// probe on ports the serial worker does not hold. Each opens the port itself
// (exclusively), asks or listens for a fixed time and closes it on every path.
// Each gives a short display name (or the instrument's own text), or "" when
// nothing answered, the port did not open or another holder has it.
#include <string>

// JSON power meter: a valid object within 2 s. "POWER-MAC".
std::string probeSerialPowerMaxJson(const std::string& port, int baud);
// PLD USB-C meter at 9600 baud: its banner or a reading within 3.5 s.
// "PLD USB-C Meter".
std::string probeSerialPldUsbc(const std::string& port);
// MBM text meter: an address line, or a voltage and a current line, within
// 2.5 s. "MBM Meter".
std::string probeSerialMbmMeter(const std::string& port, int baud);
// Qianli iBridge A3: device information (asked for) or a reading within 2.5 s.
// "Qianli iBridge A3".
std::string probeSerialIbridgeA3(const std::string& port, int baud);

// OWON-family SCPI instrument: the text of its "*IDN?" reply (at most 511
// bytes, up to the first zero byte) when it names the OWON family, else "".
std::string probeSerialOwonIdn(const std::string& port);
// AVHzY meter: a plausible reply to "Get Meter Data" or, when fewer than 20
// bytes came, a C3 frame in answer to one framed poll. "AVHzY C3".
std::string probeSerialAvhzy(const std::string& port);
// Riden supply, from holding registers 0 to 3 within 1 s: its device id
// ("Riden,RD<model/10>,<serial>,<firmware>") and model name ("RD6006P"), else
// both "".
struct RidenProbeResult {
    std::string deviceId;
    std::string model;
};
RidenProbeResult probeSerialRiden(const std::string& port);

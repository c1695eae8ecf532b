#pragma once
// Qianli iBridge A3 stream: packets (0xDA, 16-bit little-endian payload
// length, type, subtype, two unused bytes, XOR of the payload, payload) mixed
// with text lines ("vbus=5.12", "cc1 = 1.68"). The scanner consumes a buffer
// from the front and keeps only an incomplete packet for the next read.
#include <cstddef>
#include <cstdint>
#include <string>

#include <string_view>

#include "acquisition/meter_state.h"

constexpr size_t kIbridgeLineCapacity = 128;
constexpr size_t kIbridgeBufferCapacity = 512;

// Requests: a packet with one payload byte 0.
constexpr uint8_t kIbridgeDeviceInfoRequest[9] = {0xDA, 0x01, 0x00, 0x01, 0x04, 0, 0, 0, 0};
constexpr uint8_t kIbridgeTelemetryRequest[9] = {0xDA, 0x01, 0x00, 0x04, 0x05, 0, 0, 0, 0};

// Where a scan with a model puts the meter's readings (its bus voltage in
// Volts DC, from a telemetry packet or a voltage line) and the text of a
// keyed line whose value is damaged. Either may be null.
struct IbridgeSink {
    MeasurementQueue* queue = nullptr;
    void (*dropped)(std::string_view line) = nullptr;
};

// Walks buffer[0, length): packets go to ibridge_handle_packet, other bytes
// build text lines for ibridge_process_line. Leaves only an incomplete packet
// (also a start byte whose 8-byte header has not fully arrived), moved to the
// front. True when a reading was taken. `state` and `info` may be null.
bool ibridge_scan_buffer(MeterState* state, uint8_t* buffer, size_t& length, char* line,
                         size_t& lineLength, size_t lineCapacity, std::string* info,
                         const IbridgeSink* sink = nullptr);

// The family's one plausibility rule, for every value it reports (bus and
// data lines, from packets and text lines alike), so for the peaks too:
// finite and below 100 in magnitude (100 V or 100 A is past anything on a
// USB port).
bool ibridge_value_plausible(double v);

// True only for an accepted telemetry packet (type 4, subtype 5, 8 bytes:
// current in 0.1 mA and voltage in mV, both big-endian, each plausible). A
// device-information packet (type 1, 64 bytes or more) sets *info instead.
bool ibridge_handle_packet(MeterState* state, uint8_t type, uint8_t subtype,
                           const uint8_t* payload, size_t length, std::string* info,
                           const IbridgeSink* sink = nullptr);

// One text line: data-line keys ("d+", "d-", "cc1", "cc2") and bus keys
// ("current", "voltage", "vbus"), matched at the start without regard to case,
// each followed by an optional '=' or ':' and one decimal number, a plausible
// value. Sets *taken when the line gave a value.
void ibridge_process_line(const char* line, MeterState* state, bool* taken,
                          const IbridgeSink* sink = nullptr);

// Appends received bytes; when they would not fit, only the newest 256 bytes
// already held are kept first.
void ibridge_append(uint8_t* buffer, size_t& length, const uint8_t* data, size_t count);

// "Qianli,iBridge A3,<port part>,0", for a device identified by a reading
// before it sent its device information.
std::string ibridgeDeviceIdForPort(const std::string& port);

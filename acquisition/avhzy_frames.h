#pragma once
// AVHzY USB meters: the C3 frame format (0xA5, 32-bit little-endian payload
// length, payload, XOR of the payload, 0x5A), the handshake payloads, the
// frame reader that works in place on the worker's receive window, and the
// five-float reply of the legacy "Get Meter Data" request.
#include <cstddef>
#include <cstdint>
#include <string>

#include "acquisition/meter_state.h"

constexpr uint8_t kAvhzyFrameStart = 0xA5;
constexpr uint8_t kAvhzyFrameEnd = 0x5A;
constexpr size_t kAvhzyMaxPayload = 256;
constexpr size_t kAvhzyFrameOverhead = 7;
constexpr size_t kAvhzyWindowCapacity = 512;

struct AvhzyPayload {
    const uint8_t* bytes;
    size_t length;
};

// The handshake, in the order it is sent.
extern const AvhzyPayload kAvhzyHandshake[9];
extern const AvhzyPayload kAvhzyPollPayload;
extern const AvhzyPayload kAvhzyLegacyPoll;
// "Get Meter Data", sent as it is: no frame, no terminator.
extern const AvhzyPayload kAvhzyGetMeterData;

// The identification of a meter found through C3 frames that sent no name
// (with a name it is "AVHzY,C3,<name>,0"), and of one read with the legacy
// request, the CT-2.
inline constexpr const char* kAvhzyUnnamedC3Id = "AVHzY USB Meter (C3)";
inline constexpr const char* kAvhzyLegacyId = "AVHzY USB Meter";

// Builds the frame of `length` payload bytes into `out` (length + 7 bytes);
// returns its size, 0 when the payload is longer than kAvhzyMaxPayload.
size_t avhzy_build_frame(const uint8_t* payload, size_t length, uint8_t* out);

// Appends received bytes to the window; once it holds `capacity` bytes, each
// new byte pushes out the oldest.
void avhzy_feed_window(uint8_t* window, size_t& length, size_t capacity, const uint8_t* data,
                       size_t count);

// Results of avhzy_take_frame and avhzy_consume_one_frame.
constexpr int kAvhzyNeedMore = 0;
constexpr int kAvhzyConsumed = 1;
constexpr int kAvhzyTelemetry = 2;

// One reading: of a telemetry frame, or of a legacy reply.
struct AvhzyValues {
    double voltage = 0.0;
    double current = 0.0;
    double power = 0.0;
    double dataPlus = 0.0;
    double dataMinus = 0.0;
};

// What one take from the window gave. A telemetry frame's current has the
// meter's sign turned and its power is voltage x current; its D+ and D- count
// only with dataLinesValid.
struct AvhzyFrame {
    int result = kAvhzyNeedMore;
    AvhzyValues telemetry;  // with kAvhzyTelemetry
    bool dataLinesValid = false;
    std::string name;  // a name frame's printable text of 4 characters or more
};

// The pure frame reader. Takes one item from the front of buffer[0, length):
// kAvhzyNeedMore when more data is needed (or the buffer is empty),
// kAvhzyConsumed when garbage, a bad frame's first byte or a frame without a
// reading was consumed, kAvhzyTelemetry with the reading of a telemetry
// frame. A name frame comes back as kAvhzyConsumed with its name.
AvhzyFrame avhzy_take_frame(uint8_t* buffer, size_t& length);

// avhzy_take_frame, then a telemetry reading into the state and the queue,
// and a name into *name (when `name` is given).
int avhzy_consume_one_frame(uint8_t* buffer, size_t& length, MeterState& state,
                            MeasurementQueue& queue, std::string* name);

// One reading into the model: values, Volts DC, peaks, and one queued
// reading of the voltage (dropped when the queue is full). D+ and D- are
// stored only when dataLinesValid is set.
void avhzy_apply_telemetry_to_state(MeterState& state, MeasurementQueue& queue, double voltage,
                                    double current, double power, double dataPlus,
                                    double dataMinus, bool dataLinesValid);


constexpr size_t kAvhzyLegacyReplyBytes = 20;
constexpr size_t kAvhzyLegacyReplyCapacity = 64;

// The five little-endian floats at the front of a reply of at least 20
// bytes. False for a shorter reply or when voltage, current or power is not
// finite.
bool avhzy_decode_legacy_reply(const uint8_t* reply, size_t length, AvhzyValues& out);
// The legacy reply's plausibility rule, for the identification and every
// poll alike: voltage -0.5..30 V, current -7..7 A, D+ and D- within
// -0.5..6 V, all finite, and the power the meter's voltage times its current
// within what the meter resolves (0.1 mV, 0.1 mA, 0.1 mW: the reply has no
// check, and a damaged byte rarely leaves the three agreeing).
bool avhzy_legacy_reading_plausible(const AvhzyValues& r);
// The five values for a log line ("12.1 V, 1.25 A, 15.125 W, D+ 2.7 V,
// D- 2.6 V"), whatever the locale.
std::string avhzy_legacy_reply_text(const AvhzyValues& r);

/*
 * Turns bytes received from the meter into readings and builds the frames that go out. Received
 * bytes enter a fixed window through avhzy_feed_window; avhzy_take_frame then cuts one item at a
 * time off its front, and avhzy_consume_one_frame passes a telemetry reading on to the shared
 * MeterState and the queue. The window and its length belong to the caller and are changed in
 * place, so feeding and taking must not overlap in time. Legacy replies skip the window: they are
 * decoded from a plain buffer and need the separate plausibility test, because they carry no
 * checksum.
 */
#include "acquisition/avhzy_frames.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "acquisition/worker_kit.h"

namespace {

constexpr uint8_t kHs01[] = {0x01, 0x07, 0x00, 0x00};
constexpr uint8_t kHs02[] = {0x01, 0x05, 0x02, 0x00, 0x14, 0x00, 0x00, 0x00};
constexpr uint8_t kHs03[] = {0x01, 0x05, 0x03, 0x00, 0x13, 0x00, 0x00, 0x00};
constexpr uint8_t kHs04[] = {0x01, 0x05, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kHs05[] = {0x01, 0x05, 0x06, 0x00, 0x04, 0x00, 0x00, 0x00};
constexpr uint8_t kHs06[] = {0x01, 0x05, 0x09, 0x00, 0x07, 0x00, 0x00, 0x00};
constexpr uint8_t kHs07[] = {0x01, 0x0F, 0x0A, 0x00};
constexpr uint8_t kHs08[] = {0x01, 0x09, 0x0B, 0x00, 0x64, 0x00, 0x00, 0x00};
constexpr uint8_t kHs09[] = {0x01, 0x18, 0x0C, 0x00, 0x04, 0x00, 0x00, 0x10};
constexpr uint8_t kPoll[] = {0x01, 0x09, 0x0B, 0x00, 0x64, 0x00, 0x00, 0xF0};
constexpr uint8_t kLegacyPoll[] = {0x01, 0x00, 0x00, 0x00};
constexpr char kGetMeterData[] = "Get Meter Data";

constexpr size_t kTelemetryPayload = 28;
constexpr size_t kNamePayload = 16;
constexpr uint32_t kTelemetryMarker = 0xB0004;
constexpr size_t kMinNameChars = 4;
constexpr double kDataLineMin = -0.5;
constexpr double kDataLineMax = 6.5;
constexpr double kLegacyVoltsResolution = 1e-4;
constexpr double kLegacyAmpsResolution = 1e-4;
constexpr double kLegacyWattsResolution = 1e-4;

// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more does not
// overflow a signed int. Reading byte by byte also works at unaligned addresses.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reinterprets the four bytes as a 32-bit float and widens it. The result can be NaN or infinite,
// so callers test what they use.
double leFloat(const uint8_t* p) { return std::bit_cast<float>(le32(p)); }

uint8_t xorOf(const uint8_t* p, size_t n) {
    uint8_t x = 0;
    for (size_t k = 0; k < n; ++k) x ^= p[k];
    return x;
}

// Removes count bytes from the front and moves the rest down. The two ranges can overlap, hence
// memmove; a count at or above length empties the buffer instead of letting the subtraction wrap.
void dropFront(uint8_t* buffer, size_t& length, size_t count) {
    if (count >= length) {
        length = 0;
        return;
    }
    std::memmove(buffer, buffer + count, length - count);
    length -= count;
}

bool dataLineInRange(double v) {
    return std::isfinite(v) && v >= kDataLineMin && v <= kDataLineMax;
}

// Reads up to payload byte 23, so the caller must have checked the payload size first. A wrong
// marker or a voltage or current that is not finite rejects the frame, while bad D+ or D- values
// only clear dataLinesValid and leave the rest usable.
bool decodeTelemetry(const uint8_t* payload, AvhzyFrame& out) {
    if (le32(payload) != kTelemetryMarker) return false;
    const double voltage = leFloat(payload + 4);
    const double rawCurrent = leFloat(payload + 8);
    if (!std::isfinite(voltage) || !std::isfinite(rawCurrent)) return false;
    AvhzyValues& t = out.telemetry;
    t.voltage = voltage;
    t.current = -rawCurrent;
    // Uses the current after its sign change, so power and current agree: 5 V with a raw -2 A
    // gives +2 A and +10 W.
    t.power = voltage * t.current;
    t.dataPlus = leFloat(payload + 16);
    t.dataMinus = leFloat(payload + 20);
    out.dataLinesValid = dataLineInRange(t.dataPlus) && dataLineInRange(t.dataMinus);
    return true;
}

// Stops at the first zero byte or after 16 bytes, skips unprintable bytes and trims trailing
// spaces. With fewer than four characters left, name keeps its former value.
void readName(const uint8_t* payload, std::string& name) {
    std::string text;
    for (size_t k = 0; k < kNamePayload && payload[k] != 0; ++k)
        if (payload[k] >= 0x20 && payload[k] <= 0x7E) text += static_cast<char>(payload[k]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.size() >= kMinNameChars) name = text;
}

}  // namespace

const AvhzyPayload kAvhzyHandshake[9] = {
    {kHs01, sizeof kHs01}, {kHs02, sizeof kHs02}, {kHs03, sizeof kHs03},
    {kHs04, sizeof kHs04}, {kHs05, sizeof kHs05}, {kHs06, sizeof kHs06},
    {kHs07, sizeof kHs07}, {kHs08, sizeof kHs08}, {kHs09, sizeof kHs09},
};
const AvhzyPayload kAvhzyPollPayload = {kPoll, sizeof kPoll};
const AvhzyPayload kAvhzyLegacyPoll = {kLegacyPoll, sizeof kLegacyPoll};
const AvhzyPayload kAvhzyGetMeterData = {reinterpret_cast<const uint8_t*>(kGetMeterData),
                                         sizeof kGetMeterData - 1};

// The length goes out low byte first, and the XOR covers the payload alone. The four payload bytes
// 01 00 00 00 become A5 04 00 00 00, the payload, 01, 5A: 11 bytes. Nothing is written to out when
// the payload is too long.
size_t avhzy_build_frame(const uint8_t* payload, size_t length, uint8_t* out) {
    if (length > kAvhzyMaxPayload) return 0;
    out[0] = kAvhzyFrameStart;
    for (int k = 0; k < 4; ++k) out[1 + k] = static_cast<uint8_t>(length >> (8 * k));
    if (length > 0) std::memcpy(out + 5, payload, length);
    out[5 + length] = xorOf(payload, length);
    out[6 + length] = kAvhzyFrameEnd;
    return length + kAvhzyFrameOverhead;
}

void avhzy_feed_window(uint8_t* window, size_t& length, size_t capacity, const uint8_t* data,
                       size_t count) {
    // A chunk that fills the window by itself replaces it, and only its newest capacity bytes are
    // kept.
    if (count >= capacity) {
        std::memcpy(window, data + (count - capacity), capacity);
        length = capacity;
        return;
    }
    // Makes just enough room: with 500 of 512 bytes held and 20 arriving, the oldest 8 go and the
    // window ends up full. This relies on length never exceeding capacity.
    if (length + count > capacity) dropFront(window, length, length + count - capacity);
    std::memcpy(window + length, data, count);
    length += count;
}

// A result other than kAvhzyNeedMore means at least one byte was removed, so a caller can repeat
// the call until it gets kAvhzyNeedMore and the loop will end.
AvhzyFrame avhzy_take_frame(uint8_t* buffer, size_t& length) {
    AvhzyFrame f;
    if (length == 0) return f;
    // Garbage in front goes; a last byte that could start a frame stays.
    size_t start = 0;
    while (start + 1 < length && buffer[start] != kAvhzyFrameStart) ++start;
    // start stops at length - 1 at the latest, so one byte remains and buffer[0] can be read
    // below.
    dropFront(buffer, length, start);
    // Five bytes, the start byte and the length field, are needed before the length can be read.
    if (buffer[0] != kAvhzyFrameStart || length <= 4) return f;

    const uint32_t n = le32(buffer + 1);
    // Checked before waiting for the frame, since a false start byte could announce a size the
    // window can never hold. The largest accepted frame is 256 + 7 = 263 bytes.
    if (n > kAvhzyMaxPayload) {
        dropFront(buffer, length, 1);
        f.result = kAvhzyConsumed;
        return f;
    }
    const size_t frameLength = n + kAvhzyFrameOverhead;
    if (length < frameLength) return f;
    const uint8_t* payload = buffer + 5;
    f.result = kAvhzyConsumed;
    // For a 28-byte payload the XOR is at index 33 and the end byte at 34. On a mismatch only the
    // first byte goes, because a real frame may begin inside the bytes that were taken for this
    // one.
    if (buffer[6 + n] != kAvhzyFrameEnd || xorOf(payload, n) != buffer[5 + n]) {
        dropFront(buffer, length, 1);
        return f;
    }

    // The payload size alone tells the frame kinds apart. Other sizes, and telemetry with a wrong
    // marker, stay kAvhzyConsumed and are dropped whole.
    if (n == kTelemetryPayload) {
        if (decodeTelemetry(payload, f)) f.result = kAvhzyTelemetry;
    } else if (n == kNamePayload) {
        readName(payload, f.name);
    }
    // Must come after decoding: payload points into this buffer, and the move overwrites it.
    dropFront(buffer, length, frameLength);
    return f;
}

int avhzy_consume_one_frame(uint8_t* buffer, size_t& length, MeterState& state,
                            MeasurementQueue& queue, std::string* name) {
    const AvhzyFrame f = avhzy_take_frame(buffer, length);
    if (f.result == kAvhzyTelemetry) {
        const AvhzyValues& t = f.telemetry;
        avhzy_apply_telemetry_to_state(state, queue, t.voltage, t.current, t.power, t.dataPlus, t.dataMinus,
                                       f.dataLinesValid);
    }
    if (name && !f.name.empty()) *name = f.name;
    return f.result;
}

void avhzy_apply_telemetry_to_state(MeterState& state, MeasurementQueue& queue, double voltage,
                                    double current, double power, double dataPlus,
                                    double dataMinus, bool dataLinesValid) {
    state.voltage.store(voltage);
    state.current.store(current);
    state.power.store(power);
    // Without valid data lines the state keeps the D+ and D- of an earlier reading.
    if (dataLinesValid) {
        state.dataPlusVolts.store(dataPlus);
        state.dataMinusVolts.store(dataMinus);
    }
    state.updatePeaks(voltage, current, power);
    // The poll loop counts the sample.
    gp::publishReading(state, queue, makeReading(voltage, MeterMode::VoltsDC), {.count = false});
}

// Bytes after the first 20 are ignored. D+ and D- may come back non-finite, which
// avhzy_legacy_reading_plausible rejects later. Decoding into a local leaves out untouched on
// failure.
bool avhzy_decode_legacy_reply(const uint8_t* reply, size_t length, AvhzyValues& out) {
    if (length < kAvhzyLegacyReplyBytes) return false;
    AvhzyValues r;
    r.voltage = leFloat(reply);
    r.current = leFloat(reply + 4);
    r.power = leFloat(reply + 8);
    r.dataPlus = leFloat(reply + 12);
    r.dataMinus = leFloat(reply + 16);
    if (!std::isfinite(r.voltage) || !std::isfinite(r.current) || !std::isfinite(r.power))
        return false;
    out = r;
    return true;
}

bool avhzy_legacy_reading_plausible(const AvhzyValues& r) {
    auto within = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (!within(r.voltage, -0.5, 30.0) || !within(r.current, -7.0, 7.0) || !std::isfinite(r.power) ||
        !within(r.dataPlus, -0.5, 6.0) || !within(r.dataMinus, -0.5, 6.0))
        return false;
    // Each of V and I off by up to its resolution moves V x I by this much;
    // so the power is within -210..210 W.
    const double slack = std::fabs(r.voltage) * kLegacyAmpsResolution +
                         std::fabs(r.current) * kLegacyVoltsResolution + kLegacyWattsResolution;
    // At 12.1 V and 1.25 A the slack is 0.00121 + 0.000125 + 0.0001 = 0.001435 W, so 15.125 W
    // passes and 15.127 W does not.
    return std::fabs(r.power - r.voltage * r.current) <= slack;
}

std::string avhzy_legacy_reply_text(const AvhzyValues& r) {
    std::string text;
    // Six significant digits, with trailing zeros left off; even a negative value with an exponent
    // fits well within 32 characters.
    auto add = [&](double v, const char* after) {
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::general, 6).ptr;
        text.append(digits, end);
        text += after;
    };
    add(r.voltage, " V, ");
    add(r.current, " A, ");
    add(r.power, " W, D+ ");
    add(r.dataPlus, " V, D- ");
    add(r.dataMinus, " V");
    return text;
}

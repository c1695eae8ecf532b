/*
 * Splits a byte stream that mixes checksummed packets with text lines and stores the values of
 * both in the shared model. Received bytes are added with ibridge_append and consumed by
 * ibridge_scan_buffer, which hands each whole packet or line to its handler. The caller owns the
 * buffer, the line and both lengths and must keep them between calls, because a packet or a line
 * may arrive in pieces. Packets and lines pass the same plausibility test, and a bus voltage from
 * either is also published as the meter's reading.
 */
#include "acquisition/ibridge_stream.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "acquisition/family_ids.h"
#include "acquisition/meter_state.h"
#include "acquisition/serial_port_id.h"
#include "acquisition/worker_kit.h"
#include "common/ascii.h"
#include "common/c_number.h"

namespace {

constexpr uint8_t kStartByte = 0xDA;
constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxPayload = 256;
constexpr size_t kKeyWindow = 95;  // characters of a line the keys look at
constexpr double kValueLimit = 100.0;

struct BusField {
    const char* key;
    bool isCurrent;
};
// The first matching prefix wins, so "currentcurrent" must stand before "current"; otherwise
// "currentcurrent=1" would leave "current=1" as its value and be dropped as damaged.
constexpr BusField kFields[] = {
    {"currentcurrent", true}, {"current", true}, {"voltage", false}, {"vbus", false}};

struct LineField {
    const char* key;
    std::atomic<double> MeterState::*value;
    std::atomic<bool> MeterState::*valid;
};
constexpr LineField kLineFields[] = {
    {"d+", &MeterState::lineDataPlus, &MeterState::lineDataPlusValid},
    {"d-", &MeterState::lineDataMinus, &MeterState::lineDataMinusValid},
    {"cc1", &MeterState::lineCc1, &MeterState::lineCc1Valid},
    {"cc2", &MeterState::lineCc2, &MeterState::lineCc2Valid},
};

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads the values back from the model, so voltage, current and power must be stored before the
// call.
void applyPeaks(MeterState& s) {
    s.updatePeaks(s.voltage.load(), s.current.load(), s.power.load());
}

// A text field of the device-information payload: up to its first NUL or the
// end of its span. Control characters are dropped so that the text cannot
// break a log or configuration line.
std::string infoText(const uint8_t* payload, size_t offset, size_t span) {
    std::string out;
    for (size_t k = 0; k < span && payload[offset + k] != 0; ++k) {
        const uint8_t c = payload[offset + k];
        if (c >= 0x20 && c != 0x7F) out.push_back(static_cast<char>(c));
    }
    return out;
}

bool startsWith(const char* text, const char* key) {
    return std::strncmp(text, key, std::strlen(key)) == 0;
}

// The value after a key: blanks, an optional '=' or ':' and blanks, then one
// decimal number and nothing but trailing blanks.
bool valueAfterKey(const char* p, double& out) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '=' || *p == ':') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    std::string_view text(p);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    double v = 0.0;
    // The whole remaining text must be the number, so "5.12" is taken but "5.12V" is refused.
    if (!gp::readWholeDecimal(text, v) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// The bus voltage as the meter's reading, into the model and the queue.
void publishBusVoltage(MeterState& s, const IbridgeSink* sink) {
    // The voltage comes from the model, so callers store it first. Without a queue, the last value
    // and the mode are still set below.
    const double v = s.voltage.load();
    if (sink && sink->queue) {
        gp::publishReading(s, *sink->queue, makeReading(v, MeterMode::VoltsDC), {.count = false});
    } else {
        s.lastValue.store(v);
        s.mode.store(MeterMode::VoltsDC);
    }
}

}  // namespace

bool ibridge_value_plausible(double v) { return std::isfinite(v) && std::fabs(v) < kValueLimit; }

bool ibridge_handle_packet(MeterState* state, uint8_t type, uint8_t subtype,
                           const uint8_t* payload, size_t length, std::string* info,
                           const IbridgeSink* sink) {
    if (type == 4 && subtype == 5) {
        if (length != 8) return false;
        // For example, 00 00 3A 98 is 15000, or 1.5 A, and 00 00 13 88 is 5000, or 5.0 V, which
        // gives 7.5 W.
        const double i = be32(payload) / 10000.0;
        const double v = be32(payload + 4) / 1000.0;
        // Both values are tested before either is stored, so a refused packet leaves the model as
        // it was.
        if (!ibridge_value_plausible(i) || !ibridge_value_plausible(v)) return false;
        // Without a model the packet still counts as a reading, which lets a caller recognise the
        // meter by it.
        if (!state) return true;
        state->voltage.store(v);
        state->current.store(i);
        state->busVoltageSeen.store(true);
        state->power.store(i * v);
        applyPeaks(*state);
        publishBusVoltage(*state, sink);
        return true;
    }
    if (type == 1 && length >= 64 && info) {
        std::string vendor = infoText(payload, 0, 24);
        std::string model = infoText(payload, 24, 24);
        // The long serial field ends at byte 92, so it is read only from a payload of that length.
        // The short one, bytes 56 to 63, lies within the 64 bytes already required and is used
        // when the long one is missing or empty.
        std::string serial = length >= 92 ? infoText(payload, 68, 24) : std::string();
        if (serial.empty()) serial = infoText(payload, 56, 8);
        // Empty fields get a default, so the id built below has no empty part.
        if (vendor.empty()) vendor = "Qianli";
        if (model.empty()) model = "iBridge A3";
        if (serial.empty()) serial = '0';
        *info = vendor + "," + model + "," + serial + ",0";
    }
    return false;
}

void ibridge_process_line(const char* line, MeterState* state, bool* taken, const IbridgeSink* sink) {
    while (*line == ' ' || *line == '\t') ++line;
    if (!*line) return;
    char lowered[kKeyWindow + 1];
    size_t n = 0;
    for (; n < kKeyWindow && line[n]; ++n) {
        // Only the copy used for matching is lowered. The value is parsed from `line` at the same
        // offset, which works because lowering replaces characters one for one.
        lowered[n] = gp::ascii::toLower(line[n]);
    }
    lowered[n] = '\0';

    for (const LineField& f : kLineFields) {
        if (!startsWith(lowered, f.key)) continue;
        double v = 0.0;
        if (!valueAfterKey(line + std::strlen(f.key), v) || !ibridge_value_plausible(v)) {
            // A matched key with a bad value ends the line here: it is reported, no other key is
            // tried and `taken` stays unset.
            if (sink && sink->dropped) sink->dropped(line);
            return;
        }
        if (state) {
            (state->*f.value).store(v);
            (state->*f.valid).store(true);
        }
        if (taken) *taken = true;
        return;
    }
    for (const BusField& f : kFields) {
        if (!startsWith(lowered, f.key)) continue;
        double v = 0.0;
        if (!valueAfterKey(line + std::strlen(f.key), v) || !ibridge_value_plausible(v)) {
            if (sink && sink->dropped) sink->dropped(line);
            return;
        }
        if (state) {
            if (f.isCurrent) {
                state->current.store(v);
                // A line carries just one quantity, so power is worked out from the new value and
                // the other one last stored: 2 A arriving while 5 V is held gives 10 W. A current
                // line publishes no reading; a voltage line does.
                state->power.store(v * state->voltage.load());
                applyPeaks(*state);
            } else {
                state->voltage.store(v);
                state->busVoltageSeen.store(true);
                state->power.store(v * state->current.load());
                applyPeaks(*state);
                publishBusVoltage(*state, sink);
            }
        }
        if (taken) *taken = true;
        return;
    }
}

bool ibridge_scan_buffer(MeterState* state, uint8_t* buffer, size_t& length, char* line,
                         size_t& lineLength, size_t lineCapacity, std::string* info,
                         const IbridgeSink* sink) {
    bool took = false;
    size_t i = 0;
    while (i < length) {
        const uint8_t c = buffer[i];
        // A start byte never becomes line text, even when no valid packet follows. A packet in the
        // middle of a line leaves the characters collected so far in place.
        if (c == kStartByte) {
            const size_t remaining = length - i;
            size_t need = kHeaderSize;  // a header not yet complete waits like a payload
            size_t payloadLength = 0;
            if (remaining >= kHeaderSize) {
                payloadLength = buffer[i + 1] | (size_t{buffer[i + 2]} << 8);
                // A longer length cannot belong to a packet. The limit also keeps the largest
                // packet, 264 bytes, within the 512-byte buffer, so that waiting for the rest can
                // succeed.
                if (payloadLength > kMaxPayload) {
                    ++i;
                    continue;
                }
                need = payloadLength + kHeaderSize;
            }
            if (remaining < need) {
                // The incomplete packet moves to the front, where the next bytes are appended to
                // it. At i == 0 it is already there and `length` is right.
                if (i > 0) {
                    std::memmove(buffer, buffer + i, remaining);
                    length = remaining;
                }
                return took;
            }
            const uint8_t* payload = buffer + i + kHeaderSize;
            uint8_t x = 0;
            for (size_t k = 0; k < payloadLength; ++k) x ^= payload[k];
            // Only the start byte is skipped, so a real packet that begins inside the false one is
            // still found. An empty payload has the XOR 0.
            if (x != buffer[i + 7]) {
                ++i;
                continue;
            }
            if (ibridge_handle_packet(state, buffer[i + 3], buffer[i + 4], payload, payloadLength,
                                      info, sink))
                took = true;
            // The whole packet is passed over even when its type was not accepted, so its payload
            // is never read as text.
            i += need;
            continue;
        }
        ++i;
        if (c == '\r') continue;
        if (c == '\n') {
            if (lineLength >= 1 && lineLength < lineCapacity) {
                line[lineLength] = '\0';
                bool taken = false;
                ibridge_process_line(line, state, &taken, sink);
                took = took || taken;
            }
            lineLength = 0;
        } else if (lineLength < lineCapacity - 1) {
            line[lineLength++] = static_cast<char>(c);
        } else {
            // A line that would leave no room for its NUL is discarded, and the bytes after this
            // one start a new line.
            lineLength = 0;
        }
    }
    // Nothing is left to rescan; an unfinished text line lives on in `line` and `lineLength`.
    length = 0;
    return took;
}

void ibridge_append(uint8_t* buffer, size_t& length, const uint8_t* data, size_t count) {
    constexpr size_t kKeep = kIbridgeBufferCapacity / 2;
    if (count > kIbridgeBufferCapacity) {  // only the newest bytes can be kept
        data += count - kIbridgeBufferCapacity;
        count = kIbridgeBufferCapacity;
    }
    if (length + count > kIbridgeBufferCapacity) {
        size_t keep = length < kKeep ? length : kKeep;
        // With 500 bytes held and 300 arriving, keeping 256 would make 556, so 212 are kept and
        // the buffer ends exactly full at 512.
        if (keep + count > kIbridgeBufferCapacity) keep = kIbridgeBufferCapacity - count;
        std::memmove(buffer, buffer + (length - keep), keep);
        length = keep;
    }
    std::memcpy(buffer + length, data, count);
    length += count;
}

std::string ibridgeDeviceIdForPort(const std::string& port) {
    static constexpr gp::PortIdRule kRule{true, false, "port"};
    return std::string(kIbridgeIdPrefix) + "iBridge A3," + gp::portIdPart(port, kRule) + ",0";
}

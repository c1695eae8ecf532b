// libFuzzer target: the byte-stream decoders of the streaming USB power
// meters. The first byte picks the decoder; the rest is what arrived on the
// port, fed in two reads. Nothing may read or write out of bounds, every
// length stays within its buffer, and every value written is finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acquisition/ibridge_stream.h"
#include "acquisition/mbm_text.h"
#include "acquisition/meter_state.h"
#include "acquisition/pld_hex.h"
#include "acquisition/uul_json.h"

namespace {

// Aborting, unlike an assert, also stops the run in builds that define NDEBUG, and libFuzzer then
// keeps the input as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

void checkState(const MeterState& s) {
    for (double v : {s.voltage.load(), s.current.load(), s.power.load(), s.lineCc1.load(),
                     s.lineCc2.load(), s.lineDataPlus.load(), s.lineDataMinus.load()})
        check(std::isfinite(v));
}

// Current comes back before voltage. The limits also catch NaN, since every comparison with it is
// false.
void json(const uint8_t* data, size_t size) {
    uint8_t buffer[4096];
    size_t length = 0;
    for (size_t half : {size / 2, size - size / 2}) {
        uul_window(buffer, length, 3840, 512);
        // The copy is cut to the room left, but data still advances by the whole half. Bytes that
        // do not fit are dropped and the second read starts at its own offset.
        const size_t n = half < sizeof buffer - length ? half : sizeof buffer - length;
        std::memcpy(buffer + length, data, n);
        data += half;
        length += n;
        double i = 0, v = 0;
        while (uul_next_telemetry(buffer, length, i, v))
            check(i >= -120 && i <= 120 && v >= -1 && v <= 100);
        check(length <= sizeof buffer);
    }
}

void pld(const uint8_t* data, size_t size) {
    std::string text;
    char line[kPldLineCapacity];
    size_t lineLength = 0;
    // The callback checks a decoded line only when it is marked valid, and returns true whatever
    // it finds.
    pld_listen(text, line, lineLength, data, size, [](const char* l, size_t n) {
        const PldReading r = pld_decode_line(l, n);
        if (r.valid) check(r.voltage >= 0 && r.voltage <= 204.8 && r.current >= 0 && r.current <= 32.768);
        return true;
    });
    check(lineLength < kPldLineCapacity && text.size() <= 2048);
}

// Both entry points work on one state, so the checks at the end cover what either of them wrote.
void mbm(const uint8_t* data, size_t size) {
    MeterState state;
    MbmIdProgress progress;
    std::string text;
    mbm_take_id_lines(text, reinterpret_cast<const char*>(data), size, &state, progress);
    // The line call takes no length. The string copy gives it writable text with a terminating
    // zero, which the raw input lacks.
    std::string line(reinterpret_cast<const char*>(data), size);
    mbm_process_text_line(line.data(), &state, nullptr);
    checkState(state);
    check(state.current.load() >= 0);
}

void ibridge(const uint8_t* data, size_t size) {
    MeterState state;
    uint8_t buffer[kIbridgeBufferCapacity];
    size_t length = 0;
    char line[kIbridgeLineCapacity];
    size_t lineLength = 0;
    std::string info;
    // Buffer, partial line and both lengths live outside the loop, so whatever the first scan
    // leaves is there when the second half is appended. A size of 5 is fed as 2 bytes, then 3.
    for (size_t half : {size / 2, size - size / 2}) {
        ibridge_append(buffer, length, data, half);
        data += half;
        ibridge_scan_buffer(&state, buffer, length, line, lineLength, sizeof line, &info);
        check(length <= sizeof buffer && lineLength < sizeof line);
    }
    checkState(state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A first byte of 6 gives 2 and runs mbm on the remaining bytes. An input of one byte is valid
    // and hands the decoder a size of zero.
    const uint8_t pick = data[0] % 4;
    ++data;
    --size;
    if (pick == 0) json(data, size);
    else if (pick == 1) pld(data, size);
    else if (pick == 2) mbm(data, size);
    else ibridge(data, size);
    return 0;
}

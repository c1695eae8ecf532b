// Decoders of the streaming USB power meters over one 4 KiB read worth of
// their stream: bytes per second through each.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "acquisition/ibridge_stream.h"
#include "acquisition/mbm_text.h"
#include "acquisition/meter_state.h"
#include "acquisition/pld_hex.h"
#include "acquisition/uul_json.h"

namespace {

// Joins whole copies of `unit` without passing `size`, so a stream never ends in a cut record and
// may be shorter than asked. A unit longer than `size` gives an empty string; an empty unit would
// never end the loop.
std::string repeat(const std::string& unit, size_t size) {
    std::string out;
    while (out.size() + unit.size() <= size) out += unit;
    return out;
}

void BM_JsonObjects(benchmark::State& st) {
    // One object with its line end is 49 bytes, so 83 copies fit and the text is 4067 bytes.
    const std::string text = repeat("{\"voltage\":5.020,\"current\":0.510,\"power\":2.560}\r\n", 4096);
    std::vector<uint8_t> buf(4096);
    for (auto _ : st) {
        // The decoder gets a writable buffer and the length by reference, so both are restored on
        // every pass; the copy is part of the measured time.
        std::memcpy(buf.data(), text.data(), text.size());
        size_t length = text.size();
        double i = 0, v = 0;
        int n = 0;
        while (uul_next_telemetry(buf.data(), length, i, v)) ++n;
        benchmark::DoNotOptimize(n);
    }
    // Counts the bytes really fed, not the nominal 4096.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_JsonObjects);

// Worst case for the cutter: braces that never close.
void BM_JsonUnclosedBraces(benchmark::State& st) {
    const std::string text(4096, '{');
    std::vector<uint8_t> buf(4096);
    for (auto _ : st) {
        std::memcpy(buf.data(), text.data(), text.size());
        size_t length = text.size();
        double i = 0, v = 0;
        // A single call per pass, since this measures one scan over the full 4096 bytes.
        benchmark::DoNotOptimize(uul_next_telemetry(buf.data(), length, i, v));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_JsonUnclosedBraces);

void BM_PldLines(benchmark::State& st) {
    // A line is 13 bytes, so 315 of them fill 4095 bytes.
    const std::string text = repeat("\x1E  0064012C\r\n", 4096);
    char line[kPldLineCapacity];
    for (auto _ : st) {
        // Starting from zero keeps a partial line from carrying over between passes.
        size_t lineLength = 0;
        int n = 0;
        pld_assemble_lines(line, lineLength, reinterpret_cast<const uint8_t*>(text.data()),
                           text.size(), [&](const char* l, size_t len) {
                               double v, i, p;
                               n += pld_decode_hex_line(l, len, v, i, p);
                               return true;
                           });
        benchmark::DoNotOptimize(n);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_PldLines);

void BM_MbmLines(benchmark::State& st) {
    const std::string text =
        repeat("Spannung: 12.500 V\r\nStrom: 0.8000 A\r\nLeistung: 10.000 W\r\n", 4096);
    MeterState state;
    for (auto _ : st) {
        // The loop below overwrites line feeds, so each pass needs a fresh copy, whose cost is
        // timed too.
        std::string copy = text;
        size_t start = 0;
        int n = 0;
        for (size_t lf = copy.find('\n'); lf != std::string::npos; lf = copy.find('\n', start)) {
            // Ends the line in place as a C string, with the carriage return still on it. The
            // first line feed is at index 19, so the next line starts at 20.
            copy[lf] = '\0';
            n += mbm_process_text_line(&copy[start], &state, nullptr);
            start = lf + 1;
        }
        benchmark::DoNotOptimize(n);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_MbmLines);

void BM_IbridgeScan(benchmark::State& st) {
    // The explicit length of 16 keeps the zero bytes; without it the string would stop after two.
    const std::string packet("\xDA\x08\x00\x04\x05\x00\x00\x64\x00\x00\x13\x88\x00\x00\x13\xEC", 16);
    // Packet and text lines make 39 bytes, so six copies give 234.
    const std::string text = repeat(packet + "vbus=5.10\r\ncc1 = 1.68\r\n", 256);
    MeterState state;
    uint8_t buffer[kIbridgeBufferCapacity];
    char line[kIbridgeLineCapacity];
    for (auto _ : st) {
        // Both lengths restart at zero, so every pass appends to an empty buffer before scanning
        // it.
        size_t length = 0;
        size_t lineLength = 0;
        ibridge_append(buffer, length, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        benchmark::DoNotOptimize(
            ibridge_scan_buffer(&state, buffer, length, line, lineLength, sizeof line, nullptr));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_IbridgeScan);

}  // namespace

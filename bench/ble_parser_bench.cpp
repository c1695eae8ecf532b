// OWON BLE notification decoding, the work done per reading on the BLE
// stack's callback thread.
#include <benchmark/benchmark.h>

#include <array>

#include "acquisition/ble_parser.h"

static void BM_BLEParserParse(benchmark::State& state) {
    const std::array<uint8_t, 6> payload = {0x9A, 0xF0, 0x00, 0x00, 0xDC, 0x85};
    BLEReading r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BLEParser::parse(payload.data(), payload.size(), r));
        benchmark::DoNotOptimize(r.value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BLEParserParse);

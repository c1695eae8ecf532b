// Decoding cost of the HID meters' reports: a FNIRSI data report (four
// samples) and a UNI-T receive buffer full of frames cut out and decoded.
#include <benchmark/benchmark.h>

#include <cstring>

#include "acquisition/fnirsi_report.h"
#include "acquisition/unit_decoders.h"
#include "acquisition/unit_frames.h"
#include "sim/fnb58_sim.h"
#include "sim/unit_meter_sim.h"

namespace {

void BM_FnirsiDataReport(benchmark::State& st) {
    const auto report = gp::sim::Fnb58Sim::dataReport({});
    std::array<FnirsiSample, 4> out;
    for (auto _ : st) {
        benchmark::DoNotOptimize(fnirsiDecodeDataReport(report.data(), report.size(), out));
        benchmark::DoNotOptimize(out);
    }
    st.SetItemsProcessed(st.iterations() * 4);
}
BENCHMARK(BM_FnirsiDataReport);

// A 512-byte buffer of UT61+ measurement frames with noise between them.
void BM_Ut61BufferOfFrames(benchmark::State& st) {
    std::vector<uint8_t> stream;
    const auto frame = gp::sim::unitShortFrame({2, 0x31, ' ', '1', '.', '2', '3', '4', '5', 0x30, 0x30, 0x30, 0x30, 0});
    while (stream.size() + frame.size() + 1 <= 512) {
        stream.push_back(0x00);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    uint8_t buf[512];
    std::vector<uint8_t> payload;
    size_t frames = 0;
    for (auto _ : st) {
        size_t len = stream.size();
        std::memcpy(buf, stream.data(), len);
        while (unitTakeFrame(buf, len, payload)) {
            benchmark::DoNotOptimize(unitParseMeasurement(payload.data(), payload.size()));
            ++frames;
        }
    }
    st.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(BM_Ut61BufferOfFrames);

}  // namespace

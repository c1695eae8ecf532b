// Readings per second from a simulated multimeter that answers at once and
// from one that takes 350 ms a reading (an XDM in capacitance at slow rate),
// the serial worker's CPU time per reading, and how many queries the worker
// has sent that the meter has not answered yet at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "acquisition/serial_thread.h"
#include "common/log.h"
#include "sim/scpi_meter_sim.h"

namespace {

// CPU seconds (user + system) of the thread named `name` in this process.
double threadCpuSeconds(const std::string& name) {
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return 0.0;
    double seconds = 0.0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string c;
        std::getline(comm, c);
        if (c != name) continue;
        std::ifstream stat(base + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // Fields after the ")" that ends the name: state is field 3; utime
        // and stime are fields 14 and 15.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        seconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    ::closedir(d);
    return seconds;
}

void serialMeterReadings(benchmark::State& st, int measureMs) {
    gp::log::Capture quiet;  // keep the worker's log lines out of the report
    MeterState state;
    MeasurementQueue queue;
    gp::sim::ScpiMeterSim::Config config;
    config.measureMs = measureMs;
    gp::sim::ScpiMeterSim meter(config);
    SerialThread serial(state, queue);
    if (!serial.start(meter.slavePath(), 115200)) {
        st.SkipWithError("port did not open");
        return;
    }
    while (!quiet.contains("Identified: ")) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    uint64_t readings = 0;
    double cpu = 0.0, wall = 0.0;
    for (auto _ : st) {
        MeasurementData d;
        while (queue.try_dequeue(d)) {
        }
        const uint64_t n0 = state.sampleCount.load();
        const double c0 = threadCpuSeconds("gp-serial");
        const auto t0 = std::chrono::steady_clock::now();
        const auto end = t0 + std::chrono::seconds(measureMs ? 6 : 3);
        while (std::chrono::steady_clock::now() < end) {
            while (queue.try_dequeue(d)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));  // one UI frame
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += threadCpuSeconds("gp-serial") - c0;
        readings += state.sampleCount.load() - n0;
    }
    const size_t queries = static_cast<size_t>(meter.polls() + meter.functionQueries());
    const size_t ahead = queries - std::min(queries, meter.answerTimes().size());
    serial.stop();
    st.counters["readings_per_s"] = static_cast<double>(readings) / wall;
    st.counters["queries_per_s"] = static_cast<double>(queries) / wall;
    st.counters["unanswered_queries"] = static_cast<double>(ahead);
    st.counters["worker_cpu_us_per_reading"] =
        readings ? cpu * 1e6 / static_cast<double>(readings) : 0.0;
}

void BM_SerialMeterReadings(benchmark::State& st) { serialMeterReadings(st, 0); }
void BM_SlowSerialMeterReadings(benchmark::State& st) { serialMeterReadings(st, 350); }

}  // namespace

BENCHMARK(BM_SerialMeterReadings)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlowSerialMeterReadings)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long a stop takes while a device worker sits in a wait it must cut
// short (an identification read on a silent line, a Bluetooth scan, the
// pause after a missing adapter, the Q7 worker's pause between looks), and
// how far apart the AVHzY C3 polls come once it is connected. The tests
// check that these waits end on the stop and that the polls are paced; the
// figures are here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "acquisition/ble_thread.h"
#include "acquisition/serial_thread.h"
#include "common/log.h"
#include "platform/hid.h"
#include "q7/q7_usb_thread.h"
#include "sim/avhzy_meter_sim.h"
#include "sim/fake_hid.h"
#include "sim/pty_device.h"
#include "sim/q7_meter_sim.h"
#include "tests/acquisition/fake_ble_stack.h"

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& cond) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Milliseconds `stop` takes, `into` ms after `ready` holds.
template <class Stop>
double timedStop(const std::function<bool()>& ready, std::chrono::milliseconds into, Stop&& stop) {
    if (!waitFor(ready)) return -1.0;
    std::this_thread::sleep_for(into);
    const auto t0 = Clock::now();
    stop();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void report(benchmark::State& st, double ms) {
    if (ms < 0) st.SkipWithError("the worker never reached its wait");
    st.SetIterationTime(std::max(ms, 0.0) / 1000.0);
}

void BM_SerialStopWhileIdentifying(benchmark::State& st) {
    gp::log::Capture quiet;
    for (auto _ : st) {
        gp::sim::PtyDevice silent;
        silent.startServing();
        MeterState state;
        MeasurementQueue queue;
        SerialThread serial(state, queue);
        if (!serial.start(silent.slavePath(), 115200)) {
            st.SkipWithError("port did not open");
            return;
        }
        report(st, timedStop([&] { return silent.count("*IDN?") >= 1; }, std::chrono::milliseconds(300),
                             [&] { serial.stop(); }));
    }
}

// A BLE worker on a fake stack: an adapter that finds nothing, or none.
struct BleRig {
    fakeble::CallbackThread cbs;
    fakeble::FakeStack stack;
    gp::ble::ScopedStack scoped{stack};
    std::shared_ptr<fakeble::FakeAdapter> adapter = std::make_shared<fakeble::FakeAdapter>(cbs);
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> flag{false};
    BLEThread worker{state, queue};
    ~BleRig() {
        worker.stop();
        cbs.drain();
    }
};

void BM_BleStopWhileScanning(benchmark::State& st) {
    gp::log::Capture quiet;
    for (auto _ : st) {
        BleRig rig;
        rig.stack.list = {rig.adapter};
        rig.worker.start(rig.flag);
        report(st, timedStop([&] { return rig.adapter->scanStarts.load() == 1; }, std::chrono::milliseconds(200),
                             [&] { rig.worker.stop(); }));
    }
}

void BM_BleStopWhilePausingWithoutAnAdapter(benchmark::State& st) {
    gp::log::Capture log;
    for (auto _ : st) {
        log.clear();
        BleRig rig;
        rig.worker.start(rig.flag);
        report(st, timedStop([&] { return log.contains("[BLE] No Bluetooth adapter found"); },
                             std::chrono::milliseconds(200), [&] { rig.worker.stop(); }));
    }
}

void BM_Q7StopWhilePausingBetweenLooks(benchmark::State& st) {
    gp::log::Capture log;
    for (auto _ : st) {
        log.clear();
        gp::sim::FakeHidTransport transport;
        gp::hid::ScopedTransport scoped{transport};
        auto meter = std::make_shared<gp::sim::Q7MeterSim>();
        transport.add(meter);
        meter->unplug();
        MeterState state;
        MeasurementQueue queue;
        std::atomic<bool> flag{false};
        Q7UsbThread worker{state, queue};
        worker.start(flag);
        report(st, timedStop([&] { return log.contains("[Q7] Thread started"); }, std::chrono::milliseconds(300),
                             [&] { worker.stop(); }));
    }
}

// The C3 is polled every 500 ms: the mean span between polls once connected.
void BM_AvhzyC3PollInterval(benchmark::State& st) {
    gp::log::Capture log;
    for (auto _ : st) {
        gp::sim::AvhzyC3Sim dev("Tester A");
        MeterState state;
        MeasurementQueue queue;
        SerialThread serial(state, queue);
        if (!serial.start(dev.slavePath(), 115200) || !waitFor([&] { return dev.pollTimes().size() >= 12; })) {
            st.SkipWithError("the meter was not polled");
            return;
        }
        serial.stop();
        const std::vector<gp::sim::Arrival> t = dev.pollTimes();
        const double ms = static_cast<double>(t.back().receivedMs - t[1].receivedMs) / static_cast<double>(t.size() - 2);
        st.SetIterationTime(ms / 1000.0);
        st.counters["poll_interval_ms"] = ms;
    }
}

}  // namespace

BENCHMARK(BM_SerialStopWhileIdentifying)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BleStopWhileScanning)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BleStopWhilePausingWithoutAnAdapter)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Q7StopWhilePausingBetweenLooks)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvhzyC3PollInterval)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

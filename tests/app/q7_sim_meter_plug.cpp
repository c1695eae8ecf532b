// Linked into gaugepost's own main as the program gaugepost-q7-sim: a
// simulated Q7 meter behind the fake HID transport, plugged in before main
// runs, so the whole program polls it and feeds its records to the panel
// host like a real meter's.
#include <cstring>
#include <memory>

#include "platform/hid.h"
#include "sim/q7_meter_sim.h"

namespace {

// A standard-layout page reading 5.000 V.
gp::sim::Q7MeterSim::Record outputPage() {
    gp::sim::Q7MeterSim::Record r{};
    const float volts = 5.0f;
    std::memcpy(&r[9], &volts, sizeof volts);
    r[15] = 5000 & 0xFF;
    r[16] = 5000 >> 8;
    return r;
}

struct PluggedMeter {
    gp::sim::FakeHidTransport transport;
    gp::hid::ScopedTransport scoped{transport};
    PluggedMeter() {
        auto meter = std::make_shared<gp::sim::Q7MeterSim>();
        meter->setName("Q7 Pro");
        meter->setElectrical(outputPage());
        transport.add(meter);
    }
};

PluggedMeter g_meter;

}  // namespace

// Linked into gaugepost's own main as the program gaugepost-q7-sim: a
// simulated Q7 meter behind the fake HID transport, plugged in before main
// runs, so the whole program polls it and feeds its records to the panel
// host like a real meter's. With GP_Q7_SIM_SWITCH_LOG naming a file, each
// output switch the meter takes is a line there: the steady clock's
// milliseconds (CLOCK_MONOTONIC, which every process reads alike), then its
// two values. With GP_Q7_SIM_HOLD_FILE naming a file that holds such a
// millisecond time, the meter answers the record reads asked before then
// no sooner than then (a meter caught in a slow poll); the file is read at
// each record read.
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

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

class SwitchLoggingMeter : public gp::sim::Q7MeterSim {
public:
    SwitchLoggingMeter() {
        if (const char* file = std::getenv("GP_Q7_SIM_SWITCH_LOG")) log_ = file;
        if (const char* file = std::getenv("GP_Q7_SIM_HOLD_FILE")) hold_ = file;
    }

protected:
    int onOutputReport(const uint8_t* report, size_t n, gp::sim::SimClock::time_point now) override {
        constexpr uint8_t kReadElectrical = 0xA1, kReadAux = 0xA2;
        if (!hold_.empty() && n == 64 && (report[2] == kReadElectrical || report[2] == kReadAux)) readHold();
        const int taken = Q7MeterSim::onOutputReport(report, n, now);
        constexpr uint8_t kSwitchOutput = 0xB1;
        if (log_.empty() || taken < 0 || n != 64 || report[2] != kSwitchOutput) return taken;
        if (FILE* f = std::fopen(log_.c_str(), "a")) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
            std::fprintf(f, "%lld %d %d\n", static_cast<long long>(ms), report[4], report[5]);
            std::fclose(f);
        }
        return taken;
    }

private:
    void readHold() {
        FILE* f = std::fopen(hold_.c_str(), "r");
        if (!f) return;
        long long ms = 0;
        if (std::fscanf(f, "%lld", &ms) == 1 && ms != heldUntilMs_) {
            heldUntilMs_ = ms;
            holdReadsUntilLocked(gp::sim::SimClock::time_point(std::chrono::milliseconds(ms)));
        }
        std::fclose(f);
    }

    std::string log_;
    std::string hold_;
    long long heldUntilMs_ = 0;
};

struct PluggedMeter {
    gp::sim::FakeHidTransport transport;
    gp::hid::ScopedTransport scoped{transport};
    PluggedMeter() {
        auto meter = std::make_shared<SwitchLoggingMeter>();
        meter->setName("Q7 Pro");
        meter->setElectrical(outputPage());
        transport.add(meter);
    }
};

PluggedMeter g_meter;

}  // namespace

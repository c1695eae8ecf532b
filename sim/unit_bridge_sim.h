#pragma once
// Simulated UNI-T cables: a CP2110 (numbered reports, the report id is the
// data count, UART set up by feature reports) or a CH9329 (unnumbered 64-byte
// reports, count in the first data byte) with a meter model behind it. Meter
// output is cut into input reports of at most `chunk` bytes, so frames split
// across reports, and everything the meter sent by then is delivered at once,
// so several frames share one report.
#include <memory>

#include "sim/unit_meter_sim.h"

namespace gp::sim {

enum class UnitBridgeKind { Cp2110, Ch9329 };

class UnitBridgeSim : public SimHidDevice {
public:
    UnitBridgeSim(UnitBridgeKind kind, std::shared_ptr<UnitMeterModel> meter,
                  std::string path = "/sim/hidraw-unit");

    void setChunkSize(size_t bytes);
    // The UART data of every output report, in order.
    std::vector<std::vector<uint8_t>> uartReceived() const;
    // CP2110: UART enabled and set to 9600 8N1 by the feature reports.
    bool uartReady() const;

protected:
    int onOutputReport(const uint8_t* report, size_t n, SimClock::time_point now) override;
    int onSetFeature(const uint8_t* report, size_t n) override;
    SimClock::time_point pump(SimClock::time_point now) override;

private:
    UnitBridgeKind kind_;
    std::shared_ptr<UnitMeterModel> meter_;
    size_t chunk_ = 63;
    bool enabled_ = false;
    bool configured_ = false;
    std::vector<std::vector<uint8_t>> uart_;
};

}  // namespace gp::sim

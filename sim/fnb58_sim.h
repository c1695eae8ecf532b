#pragma once
// A simulated FNIRSI FNB58 on the fake HID transport: unnumbered 64-byte
// reports. It checks every packet it receives (length, start mark, CRC),
// starts streaming after the two start commands, sends a data report every
// period while keep-alives come, and stops streaming when they stop.
#include <array>
#include <string>

#include "sim/fake_hid.h"

namespace gp::sim {

struct Fnb58Sample {
    uint32_t voltage = 0;    // 10 µV
    uint32_t current = 0;    // 10 µA
    uint16_t dataPlus = 0;   // mV
    uint16_t dataMinus = 0;  // mV
    uint16_t temperature = 0;  // 0.1 °C
};

class Fnb58Sim : public SimHidDevice {
public:
    explicit Fnb58Sim(std::string path = "/sim/hidraw-fnb58", uint16_t productId = 0x5558);

    void setSamples(const std::array<Fnb58Sample, 4>& s);
    void setReportPeriod(std::chrono::milliseconds p);
    // Streaming stops when no keep-alive came for this long.
    void setKeepAliveTimeout(std::chrono::milliseconds t);

    struct Stats {
        std::vector<uint8_t> commands;  // kinds of the well-formed packets, in order
        std::vector<SimClock::time_point> keepAlives;
        int badPackets = 0;  // wrong length, start mark or CRC
        int dataReports = 0;
        int keepAliveStops = 0;  // times streaming stopped for lack of keep-alives
        bool streaming = false;
    };
    Stats stats() const;

    // The raw 64-byte data report for four samples.
    static std::vector<uint8_t> dataReport(const std::array<Fnb58Sample, 4>& s);
    static uint8_t crc8(const uint8_t* data, size_t n);

protected:
    int onOutputReport(const uint8_t* report, size_t n, SimClock::time_point now) override;
    SimClock::time_point pump(SimClock::time_point now) override;

private:
    std::array<Fnb58Sample, 4> samples_{};
    std::chrono::milliseconds period_{40};
    std::chrono::milliseconds keepAliveTimeout_{3000};
    bool sawStart1_ = false;
    SimClock::time_point lastKeepAlive_{};
    SimClock::time_point nextReport_{};
    Stats stats_;
};

}  // namespace gp::sim

#pragma once
// Simulated USB power meters that stream unasked on a pseudo-terminal: the
// JSON power meter, the PLD USB-C meter, the MBM text meter and the Qianli
// iBridge A3. Each sends one burst every interval while it is not silent.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "sim/pty_device.h"
#include "sim/request_matcher.h"

namespace gp::sim {

class StreamMeterSim : public PtyDevice {
public:
    ~StreamMeterSim() override;
    // While silent nothing is sent (requests are still recorded).
    void setSilent(bool silent) { silent_ = silent; }
    int bursts() const { return bursts_; }

protected:
    explicit StreamMeterSim(int intervalMs);
    // The bytes of the next burst at the line's baud rate now; "" sends nothing.
    virtual std::string burst(int baud) = 0;
    void onTick(int64_t steadyMs) override;

private:
    const int intervalMs_;
    int64_t nextMs_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<int> bursts_{0};
};

// {"voltage":V,"current":I,"power":P} objects at 115200 baud; nothing at any
// other rate. Never answers anything.
class JsonMeterSim : public StreamMeterSim {
public:
    JsonMeterSim();
    ~JsonMeterSim() override;
    void setReading(double volts, double amps);

protected:
    std::string burst(int baud) override;

private:
    std::mutex m_;
    double volts_ = 5.02;
    double amps_ = 0.51;
};

// PLD USB-C meter: at 9600 baud, lines of a record separator, blanks and
// eight hex digits (current in mA, voltage in 3.125 mV counts), with the
// "PLDUCM" banner now and then when enabled; at any other rate, line noise.
class PldMeterSim : public StreamMeterSim {
public:
    explicit PldMeterSim(bool banner = true);
    ~PldMeterSim() override;
    void setCounts(uint16_t currentMilliamps, uint16_t voltageCounts);

protected:
    std::string burst(int baud) override;

private:
    const bool banner_;
    std::atomic<uint32_t> counts_{(0x0064u << 16) | 0x012Cu};
    int lines_ = 0;
};

// MBM (INA260) meter: German labelled lines, optionally with the address
// line first, voltage before current or the other way round.
class MbmMeterSim : public StreamMeterSim {
public:
    struct Config {
        bool addressLine = true;
        bool currentFirst = false;
    };
    explicit MbmMeterSim(Config config);
    ~MbmMeterSim() override;
    void setReading(double volts, double amps);

protected:
    std::string burst(int baud) override;

private:
    const Config config_;
    std::mutex m_;
    double volts_ = 12.5;
    double amps_ = 0.8;
};

// Qianli iBridge A3: answers the device-information request with its packet
// (when enabled); after the telemetry request streams telemetry packets and
// text lines. With streamsUnasked it sends its text lines from the start.
class IbridgeSim : public StreamMeterSim {
public:
    struct Config {
        bool deviceInfo = true;
        bool streamsUnasked = false;
    };
    explicit IbridgeSim(Config config);
    ~IbridgeSim() override;
    bool telemetryRequested() const { return telemetry_; }
    int infoRequests() const { return infoRequests_; }

    // A packet with the given type, subtype and payload, XOR filled in.
    static std::string packet(uint8_t type, uint8_t subtype, const std::string& payload);

protected:
    void onReceive(const uint8_t* data, size_t length) override;
    std::string burst(int baud) override;

private:
    const Config config_;
    RequestMatcher matcher_;
    std::atomic<bool> telemetry_{false};
    std::atomic<int> infoRequests_{0};
};

}  // namespace gp::sim

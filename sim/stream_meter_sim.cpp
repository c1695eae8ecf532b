#include "sim/stream_meter_sim.h"

#include <charconv>
#include <cstdio>

namespace gp::sim {
namespace {

// Decimal text independent of the locale.
std::string fixed(double v, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
    return buf;
}

}  // namespace

StreamMeterSim::StreamMeterSim(int intervalMs) : intervalMs_(intervalMs) {}

StreamMeterSim::~StreamMeterSim() = default;

void StreamMeterSim::onTick(int64_t steadyMs) {
    if (steadyMs < nextMs_) return;
    nextMs_ = steadyMs + intervalMs_;
    if (silent_) return;
    const std::string bytes = burst(baud());
    if (!bytes.empty() && send(bytes)) ++bursts_;
}

// ---- JSON ----

JsonMeterSim::JsonMeterSim() : StreamMeterSim(50) { startServing(); }
JsonMeterSim::~JsonMeterSim() { stopServing(); }

void JsonMeterSim::setReading(double volts, double amps) {
    std::lock_guard<std::mutex> lk(m_);
    volts_ = volts;
    amps_ = amps;
}

std::string JsonMeterSim::burst(int baud) {
    if (baud != 115200) return {};
    std::lock_guard<std::mutex> lk(m_);
    return "{\"voltage\":" + fixed(volts_, 3) + ",\"current\":" + fixed(amps_, 3) +
           ",\"power\":" + fixed(volts_ * amps_, 3) + "}\r\n";
}

// ---- PLD ----

PldMeterSim::PldMeterSim(bool banner) : StreamMeterSim(50), banner_(banner) { startServing(); }
PldMeterSim::~PldMeterSim() { stopServing(); }

void PldMeterSim::setCounts(uint16_t currentMilliamps, uint16_t voltageCounts) {
    counts_ = (uint32_t{currentMilliamps} << 16) | voltageCounts;
}

std::string PldMeterSim::burst(int baud) {
    if (baud != 9600) {
        // What a 9600-baud stream looks like at another rate: no text at all.
        return std::string("\xF0\x80\xFE\x98\x86\x00\xF8\x1C\x8E\xE0", 10);
    }
    const uint32_t c = counts_;
    std::string out;
    if (banner_ && lines_++ % 20 == 0) out += "PLDUCM V1.3\r\n";
    out += "\x1E  " + hex4(c >> 16) + hex4(c) + "\r\n";
    return out;
}

// ---- MBM ----

MbmMeterSim::MbmMeterSim(Config config) : StreamMeterSim(100), config_(config) { startServing(); }
MbmMeterSim::~MbmMeterSim() { stopServing(); }

void MbmMeterSim::setReading(double volts, double amps) {
    std::lock_guard<std::mutex> lk(m_);
    volts_ = volts;
    amps_ = amps;
}

std::string MbmMeterSim::burst(int) {
    std::lock_guard<std::mutex> lk(m_);
    const std::string voltage = "Spannung: " + fixed(volts_, 3) + " V\r\n";
    const std::string current = "Strom: " + fixed(amps_, 4) + " A\r\n";
    std::string out = config_.addressLine ? "Adresse: 0x40\r\n" : "";
    out += config_.currentFirst ? current + voltage : voltage + current;
    out += "Leistung: " + fixed(volts_ * amps_, 3) + " W\r\n";
    return out;
}

// ---- iBridge A3 ----

std::string IbridgeSim::packet(uint8_t type, uint8_t subtype, const std::string& payload) {
    std::string p = {'\xDA', static_cast<char>(payload.size() & 0xFF),
                     static_cast<char>(payload.size() >> 8), static_cast<char>(type),
                     static_cast<char>(subtype), 0, 0, 0};
    for (char c : payload) p[7] = static_cast<char>(p[7] ^ c);
    return p + payload;
}

IbridgeSim::IbridgeSim(Config config) : StreamMeterSim(50), config_(config) {
    matcher_.onExact(std::string("\xDA\x01\x00\x01\x04\x00\x00\x00\x00", 9), [this](const std::string&) {
        ++infoRequests_;
        if (!config_.deviceInfo) return;
        std::string info(96, '\0');
        info.replace(0, 6, "Qianli");
        info.replace(24, 10, "iBridge A3");
        info.replace(56, 4, "S001");
        info.replace(68, 7, "A3X0001");
        send(packet(1, 4, info));
    });
    matcher_.onExact(std::string("\xDA\x01\x00\x04\x05\x00\x00\x00\x00", 9),
                     [this](const std::string&) { telemetry_ = true; });
    startServing();
}

IbridgeSim::~IbridgeSim() { stopServing(); }

void IbridgeSim::onReceive(const uint8_t* data, size_t length) { matcher_.feed(data, length); }

std::string IbridgeSim::burst(int) {
    const std::string lines = "vbus=5.10\r\ncc1 = 1.68\r\nD+ 0.60\r\n";
    if (!telemetry_) return config_.streamsUnasked ? lines : std::string();
    // 0.5 A (5000 x 0.1 mA) at 5.1 V (5100 mV).
    const std::string payload("\x00\x00\x13\x88\x00\x00\x13\xEC", 8);
    return packet(4, 5, payload) + lines;
}

}  // namespace gp::sim

#include "sim/unit_bridge_sim.h"

#include <algorithm>

namespace gp::sim {
namespace {

hid::DeviceInfo bridgeInfo(UnitBridgeKind kind, std::string path) {
    hid::DeviceInfo d;
    d.path = std::move(path);
    d.vendorId = kind == UnitBridgeKind::Cp2110 ? 0x10C4 : 0x1A86;
    d.productId = kind == UnitBridgeKind::Cp2110 ? 0xEA80 : 0xE429;
    d.interfaceNumber = 0;
    d.usagePage = 0xFF00;
    d.usage = 0x01;
    d.product = kind == UnitBridgeKind::Cp2110 ? "CP2110 HID USB-to-UART Bridge" : "CH9329";
    return d;
}

}  // namespace

UnitBridgeSim::UnitBridgeSim(UnitBridgeKind kind, std::shared_ptr<UnitMeterModel> meter, std::string path)
    : SimHidDevice(bridgeInfo(kind, std::move(path)),
                   kind == UnitBridgeKind::Cp2110 ? vendorReportDescriptor(63, 1) : vendorReportDescriptor(64)),
      kind_(kind),
      meter_(std::move(meter)) {}

void UnitBridgeSim::setChunkSize(size_t bytes) {
    std::lock_guard<std::mutex> lk(lock());
    chunk_ = std::clamp<size_t>(bytes, 1, 63);
}

std::vector<std::vector<uint8_t>> UnitBridgeSim::uartReceived() const {
    std::lock_guard<std::mutex> lk(lock());
    return uart_;
}

bool UnitBridgeSim::uartReady() const {
    std::lock_guard<std::mutex> lk(lock());
    return enabled_ && configured_;
}

int UnitBridgeSim::onOutputReport(const uint8_t* report, size_t n, SimClock::time_point now) {
    const uint8_t* data;
    size_t count;
    if (kind_ == UnitBridgeKind::Cp2110) {
        if (n < 2 || report[0] < 1 || report[0] > 63 || n < size_t(report[0]) + 1) return -1;
        data = report + 1;
        count = report[0];
        if (!enabled_ || !configured_) return int(n);  // the UART is off: bytes lost
    } else {
        if (n != 65 || report[0] != 0 || report[1] < 1 || report[1] > 63) return -1;
        data = report + 2;
        count = report[1];
    }
    uart_.emplace_back(data, data + count);
    meter_->receive(data, count, now);
    return int(n);
}

int UnitBridgeSim::onSetFeature(const uint8_t* report, size_t n) {
    if (kind_ != UnitBridgeKind::Cp2110 || n < 2) return -1;
    if (report[0] == 0x41) {
        enabled_ = report[1] == 0x01;
    } else if (report[0] == 0x50 && n == 9) {
        const uint32_t baud = uint32_t(report[1]) << 24 | uint32_t(report[2]) << 16 | uint32_t(report[3]) << 8 | report[4];
        configured_ = baud == 9600 && report[5] == 0 && report[6] == 0 && report[7] == 3 && report[8] == 0;
    } else if (report[0] != 0x43) {
        return -1;
    }
    return int(n);
}

SimClock::time_point UnitBridgeSim::pump(SimClock::time_point now) {
    std::vector<uint8_t> out;
    const auto next = meter_->transmit(now, out);
    for (size_t at = 0; at < out.size(); at += chunk_) {
        const size_t k = std::min(chunk_, out.size() - at);
        std::vector<uint8_t> raw;
        if (kind_ == UnitBridgeKind::Cp2110) {
            raw.push_back(uint8_t(k));
            raw.insert(raw.end(), out.begin() + at, out.begin() + at + k);
        } else {
            raw.assign(64, 0);
            raw[0] = uint8_t(k);
            std::copy(out.begin() + at, out.begin() + at + k, raw.begin() + 1);
        }
        queueInputLocked(std::move(raw));
    }
    return next;
}

}  // namespace gp::sim

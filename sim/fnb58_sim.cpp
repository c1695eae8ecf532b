/*
 * Plays a USB HID meter. Host packets arrive in onOutputReport, which moves a small state machine,
 * and pump turns that state into timed data reports. Packet kind 0x81 followed by 0x82 turns
 * streaming on, and 0x83 keeps it alive. Setters and stats() take lock(), while onOutputReport and
 * pump use the same fields without locking, so their caller must already hold it.
 */
#include "sim/fnb58_sim.h"

namespace gp::sim {
namespace {

void putLe(std::vector<uint8_t>& r, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) r[at + i] = uint8_t(v >> (8 * i));
}

hid::DeviceInfo fnb58Info(std::string path, uint16_t productId) {
    hid::DeviceInfo d;
    d.path = std::move(path);
    d.vendorId = 0x2E3C;
    d.productId = productId;
    d.interfaceNumber = 0;
    d.usagePage = 0xFF00;
    d.usage = 0x01;
    d.product = "FNB58";
    return d;
}

}  // namespace

Fnb58Sim::Fnb58Sim(std::string path, uint16_t productId)
    : SimHidDevice(fnb58Info(std::move(path), productId), vendorReportDescriptor(64)) {}

void Fnb58Sim::setSamples(const std::array<Fnb58Sample, 4>& s) {
    std::lock_guard<std::mutex> lk(lock());
    samples_ = s;
}

void Fnb58Sim::setReportPeriod(std::chrono::milliseconds p) {
    std::lock_guard<std::mutex> lk(lock());
    period_ = p;
}

void Fnb58Sim::setKeepAliveTimeout(std::chrono::milliseconds t) {
    std::lock_guard<std::mutex> lk(lock());
    keepAliveTimeout_ = t;
}

Fnb58Sim::Stats Fnb58Sim::stats() const {
    std::lock_guard<std::mutex> lk(lock());
    return stats_;
}

// CRC-8 with polynomial 0x39, high bit first, starting from 0. For table[1], seven shifts reach
// 0x80 and the eighth gives 0x39.
uint8_t Fnb58Sim::crc8(const uint8_t* data, size_t n) {
    // Table form, built once, so the check does not share the worker's loop.
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            uint8_t c = uint8_t(v);
            for (int b = 0; b < 8; ++b) c = uint8_t(c & 0x80 ? (c << 1) ^ 0x39 : c << 1);
            t[v] = c;
        }
        return t;
    }();
    uint8_t crc = 0;
    while (n--) crc = table[crc ^ *data++];
    return crc;
}

std::vector<uint8_t> Fnb58Sim::dataReport(const std::array<Fnb58Sample, 4>& s) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 0xAA;
    r[1] = 0x04;
    for (size_t k = 0; k < 4; ++k) {
        // Samples start at 2, 17, 32 and 47; byte 12 of each block and the report's last two bytes
        // stay zero.
        const size_t at = 2 + 15 * k;
        putLe(r, at, s[k].voltage, 4);
        putLe(r, at + 4, s[k].current, 4);
        putLe(r, at + 8, s[k].dataPlus, 2);
        putLe(r, at + 10, s[k].dataMinus, 2);
        putLe(r, at + 13, s[k].temperature, 2);
    }
    return r;
}

int Fnb58Sim::onOutputReport(const uint8_t* report, size_t n, SimClock::time_point now) {
    // Output report: id 0 then the 64-byte packet.
    if (n != 65 || report[0] != 0x00 || report[1] != 0xAA || crc8(report + 1, 63) != report[64]) {
        ++stats_.badPackets;
        return static_cast<int>(n);
    }
    const uint8_t kind = report[2];
    stats_.commands.push_back(kind);
    if (kind == 0x81) {
        sawStart1_ = true;
    } else if (kind == 0x82 && sawStart1_) {
        stats_.streaming = true;
        lastKeepAlive_ = now;
        // Due at once, so the next pump sends the first report.
        nextReport_ = now;
    } else if (kind == 0x83) {
        stats_.keepAlives.push_back(now);
        lastKeepAlive_ = now;
    }
    return static_cast<int>(n);
}

SimClock::time_point Fnb58Sim::pump(SimClock::time_point now) {
    if (!stats_.streaming) return SimClock::time_point::max();
    if (now - lastKeepAlive_ > keepAliveTimeout_) {
        stats_.streaming = false;
        // After a timeout both start commands are needed again.
        sawStart1_ = false;
        ++stats_.keepAliveStops;
        return SimClock::time_point::max();
    }
    if (nextReport_ <= now) {
        queueInputLocked(dataReport(samples_));
        ++stats_.dataReports;
        // Stepping from the due time keeps the pace: with a 40 ms period, a report due at 1000 but
        // sent at 1010 is followed by one due at 1040.
        nextReport_ += period_;
        // A reader that fell behind gets one report, not a burst.
        if (nextReport_ <= now) nextReport_ = now + period_;
    }
    // The timeout test is strict, so the wake-up falls 1 ms past the limit.
    return std::min(nextReport_, lastKeepAlive_ + keepAliveTimeout_ + std::chrono::milliseconds(1));
}

}  // namespace gp::sim

#include "sim/unit_meter_sim.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace gp::sim {
namespace {

const std::vector<uint8_t> kNameQuery = {0xAB, 0xCD, 0x03, 0x5F, 0x01, 0xDA};
const std::vector<uint8_t> kMeasureRequest = {0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9};
const std::vector<uint8_t> kUt171Probe = {0xAB, 0xCD, 0x04, 0x00, 0x16, 0x5A, 0x74, 0x00};
const std::vector<uint8_t> kUt181Probe = {0xAB, 0xCD, 0x03, 0x00, 0x11, 0x14, 0x00};
const std::vector<uint8_t> kUt880Request = {0xAB, 0xCD, 0x04, 0x00, 0x02, 0x00, 0x06, 0x00};
const std::vector<uint8_t> kUt171Stream = {0xAB, 0xCD, 0x04, 0x00, 0x0A, 0x01, 0x0F, 0x00};
const std::vector<uint8_t> kUt181Stream = {0xAB, 0xCD, 0x04, 0x00, 0x05, 0x01, 0x0A, 0x00};

void putFloat(std::vector<uint8_t>& p, size_t at, float v) {
    const uint32_t u = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(u >> (8 * i));
}

void putUnit(std::vector<uint8_t>& p, size_t at, const std::string& unit) {
    std::memcpy(p.data() + at, unit.data(), std::min<size_t>(unit.size(), 8));
}

// A UT181A measurement payload of `size` bytes in the layout `format`
// (byte 1: 0 one value, 0x20 min/max) with its first value.
std::vector<uint8_t> ut181Payload(uint8_t format, size_t size, float value, uint8_t decimals, uint8_t overload) {
    std::vector<uint8_t> p(size, 0);
    p[0] = 0x02;
    p[1] = format;
    putFloat(p, 6, value);
    p[10] = uint8_t(decimals << 4 | overload);
    return p;
}

std::vector<uint8_t> namePayload(uint8_t kind, const std::string& name) {
    std::vector<uint8_t> p = {0x72, kind};
    p.resize(13, 0);
    std::memcpy(p.data() + 2, name.data(), std::min<size_t>(name.size(), 11));
    return p;
}

}  // namespace

// Both frames are laid out in one buffer of their whole size: header,
// payload, two checksum bytes.
std::vector<uint8_t> unitShortFrame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(3 + payload.size() + 2);
    f[0] = 0xAB;
    f[1] = 0xCD;
    f[2] = uint8_t(payload.size() + 2);
    std::copy(payload.begin(), payload.end(), f.begin() + 3);
    unsigned sum = 0;
    for (size_t i = 0; i + 2 < f.size(); ++i) sum += f[i];
    f[f.size() - 2] = uint8_t(sum >> 8);
    f[f.size() - 1] = uint8_t(sum);
    return f;
}

std::vector<uint8_t> unitLongFrame(const std::vector<uint8_t>& payload) {
    const size_t L = payload.size() + 2;
    std::vector<uint8_t> f(4 + payload.size() + 2);
    f[0] = 0xAB;
    f[1] = 0xCD;
    f[2] = uint8_t(L);
    f[3] = uint8_t(L >> 8);
    std::copy(payload.begin(), payload.end(), f.begin() + 4);
    unsigned sum = 0;
    for (size_t i = 2; i + 2 < f.size(); ++i) sum += f[i];
    f[f.size() - 2] = uint8_t(sum);
    f[f.size() - 1] = uint8_t(sum >> 8);
    return f;
}

std::vector<uint8_t> ut8802Frame(uint8_t function, const uint8_t d[5], uint8_t point, uint8_t flags, bool noReading) {
    std::vector<uint8_t> f = {0xAC, function, uint8_t(d[3] << 4 | d[4]), uint8_t(d[1] << 4 | d[2]), d[0], point, flags};
    unsigned sum = 0;
    for (uint8_t b : f) sum += b;
    f.push_back(uint8_t((sum & 0x7F) | (noReading ? 0x80 : 0)));
    return f;
}

void RequestMeter::receive(const uint8_t* data, size_t n, SimClock::time_point now) {
    for (size_t i = 0; i < n; ++i) {
        rx_.push_back(data[i]);
        if (rx_.size() > 32) rx_.erase(rx_.begin());
        for (const auto& r : requests_) {
            if (rx_.size() >= r.size() && std::equal(r.begin(), r.end(), rx_.end() - r.size())) {
                rx_.clear();
                onRequest(r, now);
                break;
            }
        }
    }
}

void RequestMeter::reply(std::vector<uint8_t> bytes, SimClock::time_point now) {
    pending_.emplace_back(now + latency_, std::move(bytes));
}

void RequestMeter::streamFor(std::chrono::milliseconds span, SimClock::time_point now) {
    if (streamUntil_ < now) nextTick_ = now + latency_;
    streamUntil_ = now + span;
}

SimClock::time_point RequestMeter::transmit(SimClock::time_point now, std::vector<uint8_t>& out) {
    while (!pending_.empty() && pending_.front().first <= now) {
        out.insert(out.end(), pending_.front().second.begin(), pending_.front().second.end());
        pending_.pop_front();
    }
    if (now < streamUntil_ && nextTick_ <= now) {
        auto tick = streamTick();
        out.insert(out.end(), tick.begin(), tick.end());
        nextTick_ = now + streamPeriod_;
    }
    SimClock::time_point next = pending_.empty() ? SimClock::time_point::max() : pending_.front().first;
    if (now < streamUntil_) next = std::min(next, nextTick_);
    return next;
}

Ut61PlusMeter::Ut61PlusMeter(std::string name, bool answersName) : name_(std::move(name)), answersName_(answersName) {
    addRequest(kNameQuery);
    addRequest(kMeasureRequest);
    setReading(2, 0x31, " 1.2345");
}

void Ut61PlusMeter::setReading(uint8_t function, uint8_t range, const std::string& display, uint8_t flag13) {
    measurement_ = {function, range};
    for (size_t i = 0; i < 7; ++i) measurement_.push_back(i < display.size() ? uint8_t(display[i]) : ' ');
    measurement_.insert(measurement_.end(), {0x30, 0x30, 0x30, 0x30, flag13});
}

void Ut61PlusMeter::onRequest(const std::vector<uint8_t>& request, SimClock::time_point now) {
    if (request == kNameQuery) {
        if (!answersName_) return;
        // Acknowledgement first, then the name.
        auto bytes = unitShortFrame({0xFF, 0x00});
        auto name = unitShortFrame(std::vector<uint8_t>(name_.begin(), name_.end()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        reply(std::move(bytes), now);
    } else {
        reply(unitShortFrame(measurement_), now);
    }
}

Ut17xMeter::Ut17xMeter(Model model, std::string name) : model_(model), name_(std::move(name)) {
    addRequest(model == Model::Ut171 ? kUt171Probe : kUt181Probe);
    addRequest(model == Model::Ut171 ? kUt171Stream : kUt181Stream);
    setReading(1.5f, 3, 0, 2, "VDC");
}

void Ut17xMeter::setReading(float value, uint8_t decimals, uint8_t overload, uint8_t ut171Unit,
                            const std::string& ut181Unit) {
    if (model_ == Model::Ut171) {
        reading_.assign(11, 0);
        reading_[0] = 0x02;
        putFloat(reading_, 5, value);
        reading_[9] = uint8_t(decimals << 4 | overload);
        reading_[10] = ut171Unit;
    } else {
        reading_ = ut181Payload(0x00, 19, value, decimals, overload);
        putUnit(reading_, 11, ut181Unit);
    }
}

void Ut17xMeter::setUt181MinMax(const MinMax& v, uint8_t decimals, uint8_t overload, const std::string& unit) {
    reading_ = ut181Payload(0x20, 46, v.present, decimals, overload);
    const uint8_t precision = uint8_t(decimals << 4);
    uint32_t seconds = 12;
    for (const auto& [at, value] : {std::pair<size_t, float>{11, v.maximum}, {20, v.average}, {29, v.minimum}}) {
        putFloat(reading_, at, value);
        reading_[at + 4] = precision;
        for (int i = 0; i < 4; ++i) reading_[at + 5 + i] = uint8_t(seconds >> (8 * i));
        seconds += 30;
    }
    putUnit(reading_, 38, unit);
}

void Ut17xMeter::onRequest(const std::vector<uint8_t>& request, SimClock::time_point now) {
    if (request == kUt171Probe || request == kUt181Probe) {
        reply(unitLongFrame(namePayload(model_ == Model::Ut171 ? 0x16 : 0x11, name_)), now);
    } else {
        streamFor(std::chrono::milliseconds(5000), now);
    }
}

std::vector<uint8_t> Ut17xMeter::streamTick() {
    auto f = unitLongFrame(reading_);
    auto two = f;
    two.insert(two.end(), f.begin(), f.end());
    return two;
}

Ut8804Meter::Ut8804Meter() { addRequest(kUt880Request); }

void Ut8804Meter::setReading(uint8_t function, float value, const std::string& unit) {
    function_ = function;
    value_ = value;
    unit_ = unit.substr(0, 4);
}

void Ut8804Meter::onRequest(const std::vector<uint8_t>&, SimClock::time_point now) {
    // Bytes 1..3, 5 and 10 as a UT8804E sends them; the decoder reads none.
    std::vector<uint8_t> p = {0x02, 0x08, 0x01, 0x10, function_, 0x02};
    p.resize(31, 0);
    p[10] = 0x30;
    // Each display: its float, then its unit text.
    for (const auto& [value, unit] : {std::pair<size_t, size_t>{6, 11}, {19, 23}}) {
        putFloat(p, value, value_);
        std::memcpy(p.data() + unit, unit_.data(), unit_.size());
    }
    reply(unitLongFrame(p), now);
}

Ut8802Meter::Ut8802Meter() {
    const uint8_t digits[5] = {0, 1, 2, 3, 4};
    frame_ = ut8802Frame(1, digits, 3, 0);
}

SimClock::time_point Ut8802Meter::transmit(SimClock::time_point now, std::vector<uint8_t>& out) {
    if (next_ <= now) {
        out.insert(out.end(), frame_.begin(), frame_.end());
        out.insert(out.end(), frame_.begin(), frame_.end());
        next_ = now + std::chrono::milliseconds(100);
    }
    return next_;
}

}  // namespace gp::sim

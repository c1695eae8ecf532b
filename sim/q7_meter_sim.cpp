/*
 * Answers each HID request with a 64-byte reply built from stored records or the stored name.
 * onOutputReport checks the request, applies any pending refusal or silence, then queues the reply
 * or parks it in held_; pump releases parked replies once holdUntil_ has passed. Public methods
 * take lock(), while onOutputReport, pump and holdReadsUntilLocked rely on it being held already.
 */
#include "sim/q7_meter_sim.h"

#include <algorithm>

namespace gp::sim {
namespace {

constexpr uint8_t kReportId = 4;
constexpr uint8_t kMarker = 0xAA;

hid::DeviceInfo q7Info(std::string path) {
    hid::DeviceInfo info;
    info.path = std::move(path);
    info.vendorId = 0x7A51;
    info.productId = 0x5E7A;
    info.interfaceNumber = 0;
    info.usagePage = 0xFF00;
    info.usage = 1;
    info.product = "Q7";
    return info;
}

}  // namespace

Q7MeterSim::Q7MeterSim(std::string path) : SimHidDevice(q7Info(std::move(path)), vendorReportDescriptor(63, kReportId)) {}

void Q7MeterSim::setName(const std::string& name) {
    std::lock_guard<std::mutex> lk(lock());
    // Clearing first keeps the end of a longer earlier name from showing; names over 15 bytes are
    // cut.
    name_.fill(0);
    std::copy_n(name.begin(), std::min(name.size(), name_.size()), name_.begin());
}

void Q7MeterSim::setElectrical(const Record& r) {
    std::lock_guard<std::mutex> lk(lock());
    electrical_ = r;
}

void Q7MeterSim::setAux(const Record& r) {
    std::lock_guard<std::mutex> lk(lock());
    aux_ = r;
}

void Q7MeterSim::refuse(uint8_t command, int n) {
    std::lock_guard<std::mutex> lk(lock());
    // Replaces the remaining count rather than adding to it.
    refuse_[command] = n;
}

void Q7MeterSim::ignore(uint8_t command, int n) {
    std::lock_guard<std::mutex> lk(lock());
    ignore_[command] = n;
}

void Q7MeterSim::holdReadsUntil(SimClock::time_point until) {
    std::lock_guard<std::mutex> lk(lock());
    holdReadsUntilLocked(until);
}

void Q7MeterSim::holdReadsUntilLocked(SimClock::time_point until) {
    holdUntil_ = until;
    // With a time already past, this releases parked replies at once.
    pump(SimClock::now());
}

SimClock::time_point Q7MeterSim::pump(SimClock::time_point now) {
    if (held_.empty()) return SimClock::time_point::max();
    if (now < holdUntil_) return holdUntil_;
    for (std::vector<uint8_t>& reply : held_) queueInputLocked(std::move(reply));
    held_.clear();
    return SimClock::time_point::max();
}

std::vector<Q7MeterSim::Request> Q7MeterSim::requests() const {
    std::lock_guard<std::mutex> lk(lock());
    return requests_;
}

std::vector<uint8_t> Q7MeterSim::commands() const {
    std::vector<uint8_t> out;
    // requests() takes the lock and returns a copy, so this method must not hold the lock itself.
    for (const Request& r : requests()) out.push_back(r.command);
    return out;
}

int Q7MeterSim::badRequests() const {
    std::lock_guard<std::mutex> lk(lock());
    return bad_;
}

int Q7MeterSim::onOutputReport(const uint8_t* report, size_t n, SimClock::time_point now) {
    if (n != 64 || report[0] != kReportId || report[1] != kMarker) {
        ++bad_;
        return static_cast<int>(n);
    }
    const uint8_t* packet = report + 1;
    uint8_t check = 0;
    // The check byte is the XOR of packet bytes 3 to 18: if those hold 1, 2 and then zeros, it is
    // 3. A mismatch is counted, but the request is still handled.
    for (int i = 3; i <= 18; ++i) check ^= packet[i];
    if (check != packet[2]) ++bad_;
    const uint8_t command = packet[1];
    // Refusal comes before recording, so a refused request does not appear in requests(), while an
    // ignored one does.
    if (refuse_[command] > 0) {
        --refuse_[command];
        return -1;
    }
    requests_.push_back({now, command, packet[3], packet[4]});
    if (ignore_[command] > 0) {
        --ignore_[command];
        return static_cast<int>(n);
    }
    std::vector<uint8_t> reply(64, 0);
    reply[0] = kReportId;
    uint8_t* body = reply.data() + 1;
    if (command == 0xA1) std::copy(electrical_.begin(), electrical_.end(), body);
    if (command == 0xA2) std::copy(aux_.begin(), aux_.end(), body);
    if (command == 0x01) std::copy(name_.begin(), name_.end(), body + 3);
    // Written after the copy, since a record's own first two bytes would otherwise replace the
    // marker and command.
    body[0] = kMarker;
    body[1] = command;
    // Once a reply is parked, later ones of any command queue behind it, which keeps replies in
    // request order.
    if ((command == 0xA1 || command == 0xA2) && now < holdUntil_) held_.push_back(std::move(reply));
    else if (held_.empty()) queueInputLocked(std::move(reply));
    else held_.push_back(std::move(reply));
    return static_cast<int>(n);
}

}  // namespace gp::sim

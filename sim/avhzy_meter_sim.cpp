/*
 * Plays the meter's end of two serial protocols, taking bytes in through onReceive and answering
 * with send. In the C3 model onReceive cuts checked frames out of the stream and onFrame walks the
 * handshake and answers polls from the stored reading; the CT-2 model leaves the search to a
 * matcher. The mutex guards what other threads set or fetch, namely the reading and the poll
 * times, while the counters are atomic. Constructors start serving as their last step and
 * destructors stop it first, so no callback meets a half-built or half-destroyed object.
 */
#include "sim/avhzy_meter_sim.h"

#include <bit>

#include "common/clock.h"

namespace gp::sim {
namespace {

constexpr unsigned char kStart = 0xA5;
constexpr unsigned char kEnd = 0x5A;
constexpr size_t kMaxPayload = 256;

// The nine handshake payloads the meter expects, in order.
const std::string kHandshake[9] = {
    std::string("\x01\x07\x00\x00", 4),
    std::string("\x01\x05\x02\x00\x14\x00\x00\x00", 8),
    std::string("\x01\x05\x03\x00\x13\x00\x00\x00", 8),
    std::string("\x01\x05\x04\x00\x01\x00\x00\x00", 8),
    std::string("\x01\x05\x06\x00\x04\x00\x00\x00", 8),
    std::string("\x01\x05\x09\x00\x07\x00\x00\x00", 8),
    std::string("\x01\x0F\x0A\x00", 4),
    std::string("\x01\x09\x0B\x00\x64\x00\x00\x00", 8),
    std::string("\x01\x18\x0C\x00\x04\x00\x00\x10", 8),
};
// Differs from the eighth handshake payload only in its last byte, so the whole payload has to be
// compared.
const std::string kPoll("\x01\x09\x0B\x00\x64\x00\x00\xF0", 8);
// The explicit length is needed because of the zero bytes; without it the string would end after
// 01.
const std::string kLegacyPoll("\x01\x00\x00\x00", 4);

// Low byte first: 0xB0004 goes out as 04 00 0B 00.
void appendLe32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

void appendFloat(std::string& out, float v) { appendLe32(out, std::bit_cast<uint32_t>(v)); }

uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t{static_cast<unsigned char>(s[at + k])} << (8 * k);
    return v;
}

std::string telemetryPayload(const AvhzyReading& r) {
    std::string p;
    appendLe32(p, 0xB0004);
    appendFloat(p, r.volts);
    appendFloat(p, -r.amps);  // the meter reports the current with inverted sign
    // Uses the current before its sign is turned: 5.08 V and 0.42 A send -0.42 A but about +2.13
    // W.
    appendFloat(p, r.volts * r.amps);
    appendFloat(p, r.dataPlus);
    appendFloat(p, r.dataMinus);
    appendFloat(p, 25.0f);
    return p;
}

}  // namespace

std::string avhzyHandshakeBytes() {
    std::string out;
    for (const std::string& payload : kHandshake) out += AvhzyC3Sim::frame(payload);
    return out + avhzyPollFrame();
}

std::string avhzyPollFrame() { return AvhzyC3Sim::frame(kPoll); }

// ---- C3 ----

AvhzyC3Sim::AvhzyC3Sim(std::string name) : name_(std::move(name)) { startServing(); }
AvhzyC3Sim::~AvhzyC3Sim() { stopServing(); }

void AvhzyC3Sim::setReading(const AvhzyReading& reading) {
    std::lock_guard<std::mutex> lk(m_);
    reading_ = reading;
}

std::vector<Arrival> AvhzyC3Sim::pollTimes() const {
    std::lock_guard<std::mutex> lk(m_);
    return pollTimes_;
}

// The XOR covers the payload only, not the length. Payload 01 00 00 00 becomes A5 04 00 00 00 01
// 00 00 00 01 5A.
std::string AvhzyC3Sim::frame(const std::string& payload) {
    std::string out(1, static_cast<char>(kStart));
    appendLe32(out, static_cast<uint32_t>(payload.size()));
    out += payload;
    unsigned char x = 0;
    for (char c : payload) x ^= static_cast<unsigned char>(c);
    out += static_cast<char>(x);
    out += static_cast<char>(kEnd);
    return out;
}

void AvhzyC3Sim::onReceive(const uint8_t* data, size_t length) {
    input_.append(reinterpret_cast<const char*>(data), length);
    for (;;) {
        const size_t start = input_.find(static_cast<char>(kStart));
        if (start == std::string::npos) {
            input_.clear();
            return;
        }
        input_.erase(0, start);
        // Start byte and length field take five bytes; a shorter rest waits in input_ for the next
        // call.
        if (input_.size() < 5) return;
        const uint32_t n = le32(input_, 1);
        // A chance start byte in noise can be followed by a huge length; without this bound the
        // parser would wait for bytes that do not come.
        if (n > kMaxPayload) {
            input_.erase(0, 1);
            continue;
        }
        // Seven bytes surround the payload. With n = 4 a frame has 11 bytes: payload at 5 to 8,
        // XOR at 9, end byte at 10.
        if (input_.size() < n + 7) return;
        const std::string payload = input_.substr(5, n);
        unsigned char x = 0;
        for (char c : payload) x ^= static_cast<unsigned char>(c);
        if (static_cast<unsigned char>(input_[6 + n]) != kEnd ||
            static_cast<unsigned char>(input_[5 + n]) != x) {
            // Drops just the false start byte, since a real frame may begin inside the rejected
            // stretch.
            input_.erase(0, 1);
            continue;
        }
        input_.erase(0, n + 7);
        onFrame(payload);
    }
}

void AvhzyC3Sim::onFrame(const std::string& payload) {
    if (payload == kLegacyPoll) {  // answered at any time, outside the handshake
        std::lock_guard<std::mutex> lk(m_);
        send(frame(telemetryPayload(reading_)));
        return;
    }
    const int step = handshakeStep_;
    if (step < 9) {
        if (payload == kHandshake[step]) {
            handshakeStep_ = step + 1;
        } else {
            ++handshakeErrors_;
            // The wrong frame may itself open a new handshake. The first payload arriving at step
            // 4 counts as an error but leaves step 1, any other leaves step 0.
            handshakeStep_ = payload == kHandshake[0] ? 1 : 0;
        }
        return;
    }
    if (payload == kHandshake[0]) {  // a new session
        handshakeStep_ = 1;
        nameSent_ = false;
        return;
    }
    if (payload != kPoll) return;
    std::string out;
    if (!nameSent_ && !name_.empty()) {
        // Cut or filled with zeros to 16 bytes: "Tester A" is followed by eight of them.
        std::string name = name_.substr(0, 16);
        name.resize(16, '\0');
        out += frame(name);
        nameSent_ = true;
    }
    {
        std::lock_guard<std::mutex> lk(m_);
        out += frame(telemetryPayload(reading_));
        // Polls of the short form return earlier and leave no entry here.
        pollTimes_.push_back(arrival());
    }
    send(out);
}

// ---- CT-2 ----

AvhzyCt2Sim::AvhzyCt2Sim() {
    matcher_.onExact("Get Meter Data", [this](const std::string&) {
        std::string out;
        {
            std::lock_guard<std::mutex> lk(m_);
            out = reply(reading_, watts_);
        }
        // Raised before the answer is sent, so a client holding the answer already finds its
        // request counted.
        ++requests_;
        send(out);
    });
    startServing();
}

AvhzyCt2Sim::~AvhzyCt2Sim() { stopServing(); }

void AvhzyCt2Sim::setReading(const AvhzyReading& reading, float watts) {
    std::lock_guard<std::mutex> lk(m_);
    reading_ = reading;
    watts_ = watts;
}

// Twenty bytes without header or checksum; the current keeps its sign here, unlike in the C3
// telemetry.
std::string AvhzyCt2Sim::reply(const AvhzyReading& r, float watts) {
    std::string out;
    appendFloat(out, r.volts);
    appendFloat(out, r.amps);
    appendFloat(out, watts);
    appendFloat(out, r.dataPlus);
    appendFloat(out, r.dataMinus);
    return out;
}

void AvhzyCt2Sim::onReceive(const uint8_t* data, size_t length) { matcher_.feed(data, length); }

}  // namespace gp::sim

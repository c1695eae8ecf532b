/*
 * Serves a table of 64 registers to a Modbus RTU master. Received bytes collect in a window until
 * a valid request is found; handle then reads or changes the table and queues the reply, and
 * onTick sends what is due. The queue of replies and answering_ run in parallel, one entry each
 * per reply, which is how a logged write gets its answer time. The lock m_ guards the registers,
 * the write log and answering_, and is not held while replies are sent.
 */
#include "sim/riden_psu_sim.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/clock.h"

namespace gp::sim {
namespace {

constexpr size_t kWindow = 512;
constexpr uint16_t kRd6006p = 60065;
constexpr uint16_t kRd6012p = 60125;

// Register steps per volt and per ampere of a model in a current range.
struct Steps {
    int volts;
    int amps;
};

// Model 60062 gives 100 steps per volt and 1000 per ampere, so 12 V is stored as 1200 and 1.5 A as
// 1500. The range matters for the RD6012P alone.
Steps stepsFor(uint16_t model, uint16_t currentRange) {
    if (model == kRd6006p) return {1000, 10000};
    if (model == kRd6012p) return {1000, currentRange == 1 ? 1000 : 10000};
    return {100, model >= 60060 && model <= 60069 ? 1000 : 100};
}

// Rounds to the nearest step instead of cutting off, and holds at the largest register value: 7 A
// at 10000 steps per ampere would be 70000 and becomes 65535.
uint16_t inSteps(double value, int steps) {
    return static_cast<uint16_t>(std::min<long>(std::lround(value * steps), 65535));
}

// Table-driven CRC-16/Modbus.
const std::array<uint16_t, 256>& crcTable() {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int b = 0; b < 8; ++b) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// The low byte goes first, unlike the register values, which Modbus sends high byte first.
void appendCrc(std::string& frame) {
    const uint16_t c = RidenPsuSim::crc(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    frame.push_back(static_cast<char>(c & 0xFF));
    frame.push_back(static_cast<char>(c >> 8));
}

}  // namespace

uint16_t RidenPsuSim::crc(const uint8_t* data, size_t length) {
    uint16_t c = 0xFFFF;
    for (size_t i = 0; i < length; ++i) c = static_cast<uint16_t>((c >> 8) ^ crcTable()[(c ^ data[i]) & 0xFF]);
    return c;
}

RidenPsuSim::RidenPsuSim(Config config) : config_(config) {
    regs_[0] = config_.model;
    regs_[1] = static_cast<uint16_t>(config_.serial >> 16);
    regs_[2] = static_cast<uint16_t>(config_.serial & 0xFFFF);
    regs_[3] = config_.firmware;
    // Has to be set before the steps are looked up below, since they depend on this register.
    if (config_.model == kRd6012p) regs_[20] = config_.currentRange;
    const Steps s = stepsFor(config_.model, regs_[20]);
    regs_[8] = inSteps(12.0, s.volts);    // set point 12.00 V
    regs_[9] = inSteps(1.5, s.amps);      // 1.50 A set point
    regs_[10] = inSteps(11.99, s.volts);  // 11.99 V out
    regs_[11] = inSteps(0.98, s.amps);    // 0.98 A out
    regs_[12] = 0;
    regs_[13] = 1175;  // 11.75 W
    regs_[15] = 1;     // keypad locked, as after power-on
    regs_[17] = 0;     // CV
    regs_[18] = 1;     // output on
    // Comes last, so that the table is filled before a request can be served.
    startServing();
}

// Serving stops here and not in the base class, because the callbacks use members that are gone
// once this destructor has finished.
RidenPsuSim::~RidenPsuSim() { stopServing(); }

void RidenPsuSim::setCurrentRange(uint16_t range) {
    std::lock_guard<std::mutex> lk(m_);
    const Steps from = stepsFor(regs_[0], regs_[20]);
    const Steps to = stepsFor(regs_[0], range);
    // Goes through amperes: 15000 at 10000 steps per ampere is 1.5 A, which becomes 1500 at 1000
    // steps. Register 20 must still hold the old range when `from` is worked out.
    for (uint16_t r : {9, 11}) regs_[r] = inSteps(static_cast<double>(regs_[r]) / from.amps, to.amps);
    regs_[20] = range;
}

void RidenPsuSim::setRegister(uint16_t reg, uint16_t value) {
    std::lock_guard<std::mutex> lk(m_);
    if (reg < 64) regs_[reg] = value;
}

uint16_t RidenPsuSim::reg(uint16_t reg) const {
    std::lock_guard<std::mutex> lk(m_);
    return reg < 64 ? regs_[reg] : 0;
}

std::vector<RidenPsuSim::Write> RidenPsuSim::writes() const {
    std::lock_guard<std::mutex> lk(m_);
    return writes_;
}

void RidenPsuSim::onReceive(const uint8_t* data, size_t length) {
    window_.append(reinterpret_cast<const char*>(data), length);
    size_t i = 0;
    while (window_.size() - i >= 8) {
        const auto* f = reinterpret_cast<const uint8_t*>(window_.data() + i);
        const uint16_t c = crc(f, 6);
        // A hit skips the whole frame and a miss a single byte, so a request is found even behind
        // stray bytes. Fewer than 8 remaining bytes wait for the next call.
        if (f[0] == 1 && (f[1] == 0x03 || f[1] == 0x06) && f[6] == (c & 0xFF) && f[7] == (c >> 8)) {
            handle(f);
            i += 8;
        } else {
            ++i;
        }
    }
    window_.erase(0, i);
    if (window_.size() > kWindow) window_.erase(0, window_.size() - kWindow);
}

void RidenPsuSim::handle(const uint8_t* f) {
    const uint16_t a = static_cast<uint16_t>((f[2] << 8) | f[3]);
    const uint16_t b = static_cast<uint16_t>((f[4] << 8) | f[5]);
    // Leaves before anything is logged or applied, so a write sent to a silent supply has no trace
    // in writes().
    if (silent_) return;
    if (f[1] == 0x03) {
        // The request must end inside the table: 4 registers from 60 pass, 5 are refused with
        // exception code 2.
        if (b == 0 || b > 125 || a + b > 64) {
            std::string ex{'\x01', '\x83', '\x02'};
            appendCrc(ex);
            reply(ex);
            return;
        }
        std::string r{'\x01', '\x03', static_cast<char>(b * 2)};
        {
            // One lock for all registers, so that a change from another thread cannot fall between
            // two values of the same reply.
            std::lock_guard<std::mutex> lk(m_);
            for (uint16_t k = 0; k < b; ++k) {
                r.push_back(static_cast<char>(regs_[a + k] >> 8));
                r.push_back(static_cast<char>(regs_[a + k] & 0xFF));
            }
        }
        appendCrc(r);
        reads_.fetch_add(1);
        reply(r);
        return;
    }
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lk(m_);
        index = writes_.size();
        // Refused writes and writes above register 63 are logged too. The index taken before the
        // push lets onTick find this entry again when its reply has gone out.
        writes_.push_back({gp::steadyMs(), arrival().sentAfterMs, a, b, std::string(reinterpret_cast<const char*>(f), 8)});
        if (!config_.exceptionOnWrite && a < 64) regs_[a] = b;
        // Unlocking the keypad starts the relock period afresh.
        if (a == 15 && b == 0) lastRelock_ = gp::steadyMs();
    }
    if (config_.exceptionOnWrite) {
        std::string ex{'\x01', '\x86', '\x04'};
        appendCrc(ex);
        reply(ex, index);
    } else {
        reply(std::string(reinterpret_cast<const char*>(f), 8), index);
    }
}

void RidenPsuSim::reply(std::string bytes, size_t write) {
    {
        std::lock_guard<std::mutex> lk(m_);
        // Reads are entered as well, as kNoWrite; without them the entries would no longer line up
        // with the queued replies.
        answering_.push_back(write);
    }
    replies_.push(gp::steadyMs() + config_.replyDelayMs, std::move(bytes), false);
}

void RidenPsuSim::onTick(int64_t now) {
    const int sent = replies_.flush(now, [this](const std::string& s) { send(s); });
    if (sent > 0) {
        // Taken after the flush, so the recorded time is never before the reply was handed over.
        const int64_t out = gp::steadyMs();
        std::lock_guard<std::mutex> lk(m_);
        for (int k = 0; k < sent && !answering_.empty(); ++k) {
            if (answering_.front() != kNoWrite) writes_[answering_.front()].answeredMs = out;
            answering_.pop_front();
        }
    }
    if (config_.relockEveryMs > 0) {
        std::lock_guard<std::mutex> lk(m_);
        if (regs_[15] == 0 && now - lastRelock_ >= config_.relockEveryMs) regs_[15] = 1;
    }
}

}  // namespace gp::sim

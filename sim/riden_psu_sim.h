#pragma once
// A Riden RD60xx power supply on a pseudo-terminal, speaking Modbus RTU as
// slave 1. Silent to everything except a valid 8-byte request with a good
// CRC, found by sliding over the input (other families' probes come first).
// Answers 0x03 reads of registers 0 to 63 and echoes 0x06 writes, which it
// applies. Its registers count in the model's steps: the RD6006P in mV and
// 0.1 mA, the RD6012P in mV and 0.1 mA or, in its 12 A range (register 20
// at 1), mA. Options: exception replies, no replies, a reply delay, and a
// keypad lock that comes back by itself.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim/pty_device.h"
#include "sim/reply_queue.h"

namespace gp::sim {

class RidenPsuSim : public PtyDevice {
public:
    struct Config {
        uint16_t model = 60062;  // RD6006: current in mA (scale 1000)
        uint16_t currentRange = 0;  // register 20 of an RD6012P
        uint32_t serial = 12345;
        uint16_t firmware = 136;
        int replyDelayMs = 0;
        // Writes are answered with an exception (0x86, code 4).
        bool exceptionOnWrite = false;
        // The keypad locks itself again this often (0: never).
        int relockEveryMs = 0;
    };

    struct Write {
        int64_t steadyMs;     // when it was read
        int64_t sentAfterMs;  // it was written after this
        uint16_t reg;
        uint16_t value;
        std::string frame;  // the 8 request bytes as received
        int64_t answeredMs = 0;  // its reply had gone out by then (0: not yet)
    };

    explicit RidenPsuSim(Config config);
    ~RidenPsuSim() override;

    // Independent of the program's codec, so the two check each other.
    static uint16_t crc(const uint8_t* data, size_t length);

    // Register 16 as the supply reports a trip.
    enum class Protection : uint16_t { None = 0, OverVoltage = 1, OverCurrent = 2, OverTemperature = 3 };
    void setProtection(Protection p) { setRegister(16, static_cast<uint16_t>(p)); }

    // The RD6012P's range switch: register 20, and the current registers
    // recounted in the new range's steps.
    void setCurrentRange(uint16_t range);

    void setRegister(uint16_t reg, uint16_t value);
    uint16_t reg(uint16_t reg) const;
    void setSilent(bool silent) { silent_ = silent; }

    std::vector<Write> writes() const;
    int reads() const { return reads_; }

protected:
    void onReceive(const uint8_t* data, size_t length) override;
    void onTick(int64_t steadyMs) override;

private:
    void handle(const uint8_t* frame);
    // `write` is the index of the write answered, kNoWrite for a read.
    static constexpr size_t kNoWrite = static_cast<size_t>(-1);
    void reply(std::string bytes, size_t write = kNoWrite);

    Config config_;
    ReplyQueue replies_;
    mutable std::mutex m_;
    uint16_t regs_[64]{};
    std::string window_;
    std::vector<Write> writes_;
    std::deque<size_t> answering_;  // what each queued reply answers, in order
    int64_t lastRelock_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<int> reads_{0};
};

}  // namespace gp::sim

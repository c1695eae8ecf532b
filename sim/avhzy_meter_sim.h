#pragma once
// Simulated AVHzY USB meters on a pseudo-terminal.
//
// AvhzyC3Sim speaks C3 frames (0xA5, 32-bit length, payload, XOR, 0x5A): it
// resynchronises on the frame header past anything else on the line, follows
// the nine-frame handshake in order (a frame out of order starts it again),
// and answers each poll frame after a complete handshake with one telemetry
// frame, the first one preceded by its name frame when it has a name. The
// short poll frame (payload 01 00 00 00) gets one telemetry frame at any
// time, without touching the handshake.
//
// AvhzyCt2Sim answers the 14 bytes "Get Meter Data", found anywhere in the
// stream, with five little-endian floats: V, A, W, D+, D-.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/pty_device.h"
#include "sim/request_matcher.h"

namespace gp::sim {

struct AvhzyReading {
    float volts = 5.08f;
    float amps = 0.42f;
    float dataPlus = 0.6f;
    float dataMinus = 0.0f;
};

// The nine handshake frames and the first poll frame, as a C3 meter expects
// them on the wire.
std::string avhzyHandshakeBytes();
// One poll frame on the wire.
std::string avhzyPollFrame();

class AvhzyC3Sim : public PtyDevice {
public:
    // An empty name sends no name frame.
    explicit AvhzyC3Sim(std::string name = "Tester A");
    ~AvhzyC3Sim() override;

    void setReading(const AvhzyReading& reading);
    bool handshakeComplete() const { return handshakeStep_ == 9; }
    // Handshake frames that came out of order.
    int handshakeErrors() const { return handshakeErrors_; }
    // When the poll frames that were answered went onto the line.
    std::vector<Arrival> pollTimes() const;

    // The frame of a payload, as the meter puts it on the wire.
    static std::string frame(const std::string& payload);

protected:
    void onReceive(const uint8_t* data, size_t length) override;

private:
    void onFrame(const std::string& payload);

    const std::string name_;
    std::string input_;
    std::atomic<int> handshakeStep_{0};
    std::atomic<int> handshakeErrors_{0};
    bool nameSent_ = false;
    mutable std::mutex m_;
    AvhzyReading reading_;
    std::vector<Arrival> pollTimes_;
};

class AvhzyCt2Sim : public PtyDevice {
public:
    AvhzyCt2Sim();
    ~AvhzyCt2Sim() override;

    // Power is sent as given (the meter's own figure).
    void setReading(const AvhzyReading& reading, float watts);
    int requests() const { return requests_; }

    static std::string reply(const AvhzyReading& reading, float watts);

protected:
    void onReceive(const uint8_t* data, size_t length) override;

private:
    RequestMatcher matcher_;
    std::mutex m_;
    AvhzyReading reading_{12.1f, 1.25f, 2.7f, 2.6f};
    float watts_ = 15.125f;
    std::atomic<int> requests_{0};
};

}  // namespace gp::sim

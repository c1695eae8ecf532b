#pragma once
// A simulated Q7 waveform meter behind the fake HID transport: report id 4,
// 64-byte reports. It checks every request's marker and check byte, records
// it, and answers with the records and name it was given. Faults: a command
// can be refused (its write fails) or left unanswered a number of times,
// and the record reads can be answered late (a meter caught in a slow
// poll).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/fake_hid.h"

namespace gp::sim {

class Q7MeterSim : public SimHidDevice {
public:
    using Record = std::array<uint8_t, 63>;

    struct Request {
        SimClock::time_point at;
        uint8_t command, p1, p2;
    };

    explicit Q7MeterSim(std::string path = "/dev/hidraw-q7");

    // The 15 name bytes of the Identify reply (padded with zeros).
    void setName(const std::string& name);
    // Records returned for ReadElectrical / ReadAux; bytes 0 and 1 are set to
    // the marker and the command on the way out.
    void setElectrical(const Record& r);
    void setAux(const Record& r);
    // The next `n` requests of `command` fail at the write.
    void refuse(uint8_t command, int n);
    // The next `n` requests of `command` get no reply.
    void ignore(uint8_t command, int n);
    // ReadElectrical and ReadAux requests made before `until` are answered
    // no sooner than then, in order.
    void holdReadsUntil(SimClock::time_point until);

    std::vector<Request> requests() const;
    std::vector<uint8_t> commands() const;
    // Requests whose report id, length, marker or check byte was wrong.
    int badRequests() const;

protected:
    int onOutputReport(const uint8_t* report, size_t n, SimClock::time_point now) override;
    SimClock::time_point pump(SimClock::time_point now) override;
    // holdReadsUntil, with the device lock held.
    void holdReadsUntilLocked(SimClock::time_point until);

private:
    std::array<uint8_t, 15> name_{};
    Record electrical_{};
    Record aux_{};
    std::vector<Request> requests_;
    std::array<int, 256> refuse_{};
    std::array<int, 256> ignore_{};
    SimClock::time_point holdUntil_{};
    std::vector<std::vector<uint8_t>> held_;  // replies due at holdUntil_
    int bad_ = 0;
};

}  // namespace gp::sim

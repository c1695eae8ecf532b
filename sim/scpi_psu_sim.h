#pragma once
// A SCPI bench power supply on a pseudo-terminal, of either kind: with a
// built-in meter (OWON SPM, polled in four phases) or without (SPE, three).
//
// Answers "MEASure:ALL:INFO?\r\n", "VOLT?\r\n", "CURR?\r\n" and (with a
// meter) ":CONFigure:ALL?\r\n"; takes "VOLT <v>\r\n", "CURR <a>\r\n" and
// "OUTP ON|OFF\r\n" without a reply. Counts queries that arrive while an
// earlier one is still unanswered.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sim/pty_device.h"
#include "sim/reply_queue.h"
#include "sim/request_matcher.h"

namespace gp::sim {

class ScpiPsuSim : public PtyDevice {
public:
    struct Config {
        bool withMeter = true;
        std::string idn;  // empty: an OWON SPM or SPE line by kind
        // The phase-0 reply carries the output field (8 fields, else 7).
        bool outputField = true;
        int replyDelayMs = 0;
        // A query that is never answered (e.g. "VOLT?\r\n").
        std::string muteQuery;
        std::string meterReply = "VOLT:DC,1.2345";
        // Replies to "MEASure:ALL:INFO?" in turn, "" standing for the
        // supply's own; none: always its own.
        std::vector<std::string> statusCycle;
    };

    explicit ScpiPsuSim(Config config);
    ~ScpiPsuSim() override;

    void setMeasured(double volts, double amps);
    // Regulation state as reported: 0 standby, 1 CV, 2 CC, 3 fault.
    void setRegulation(int state);
    void setProtection(bool ovp, bool ocp, bool otp);
    void setSilent(bool silent) { silent_ = silent; }
    // Config::statusCycle from now on.
    void setStatusCycle(std::vector<std::string> cycle);

    double setVoltage() const;
    double setCurrent() const;
    bool outputOn() const;
    int overlappingQueries() const { return overlaps_; }

protected:
    void onReceive(const uint8_t* data, size_t length) override;
    void onTick(int64_t steadyMs) override;

private:
    void query(const char* request, const std::string& reply);
    std::string allInfo() const;

    Config config_;
    RequestMatcher matcher_;
    ReplyQueue replies_;
    mutable std::mutex m_;
    double volts_ = 12.0, amps_ = 1.5;
    double setVolts_ = 12.0, setAmps_ = 2.0;
    int regulation_ = 1;
    bool ovp_ = false, ocp_ = false, otp_ = false;
    bool output_ = true;
    std::atomic<bool> silent_{false};
    std::atomic<int> outstanding_{0};
    std::atomic<int> overlaps_{0};
    size_t statusTurn_ = 0;  // under m_, with config_.statusCycle
};

}  // namespace gp::sim

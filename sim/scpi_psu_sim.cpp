/*
 * Plays a bench supply whose queries are answered through a delayed queue and whose set commands
 * only change stored values. Each query handler builds its text and hands it to query, which
 * counts overlaps and queues the reply; onTick sends due replies and lowers the outstanding count
 * by those completed. The lock m_ guards the electrical state and the status cycle. Handlers
 * release it before calling allInfo, which locks it again.
 */
#include "sim/scpi_psu_sim.h"

#include <charconv>

#include "common/clock.h"

namespace gp::sim {
namespace {

// Three decimals whatever the value, so 12 becomes "12.000". Text that does not fit the buffer
// comes back empty.
std::string fixed3(double v) {
    char buf[48];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, ec == std::errc() ? end : buf);
}

// Reads as far as the text is a number: "3.5V" gives 3.5. Text that does not start with one,
// including a leading plus sign or space, gives 0.
double number(const std::string& text) {
    double v = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

}  // namespace

ScpiPsuSim::ScpiPsuSim(Config config) : config_(std::move(config)) {
    if (config_.idn.empty())
        config_.idn = config_.withMeter ? "OWON,SPM3103,2212345,FV:V1.2.0"
                                        : "OWON,SPE3102,2212346,FV:V1.1.0";
    matcher_.onExact("*IDN?\n", [this](const std::string&) {
        // Sent directly, so the reply delay does not apply and the request plays no part in the
        // overlap count.
        if (!silent_) send(config_.idn + "\n");
    });
    matcher_.onExact("MEASure:ALL:INFO?\r\n", [this](const std::string&) {
        std::string reply;
        {
            // The lock covers only the choice of the entry. An empty entry, like an empty cycle,
            // leads to allInfo below, which would deadlock if m_ were still held.
            std::lock_guard<std::mutex> lk(m_);
            const std::vector<std::string>& cycle = config_.statusCycle;
            if (!cycle.empty()) reply = cycle[statusTurn_++ % cycle.size()];
        }
        query("MEASure:ALL:INFO?\r\n", reply.empty() ? allInfo() : reply);
    });
    matcher_.onExact("VOLT?\r\n", [this](const std::string&) {
        std::string r;
        {
            std::lock_guard<std::mutex> lk(m_);
            r = fixed3(setVolts_);
        }
        query("VOLT?\r\n", r);
    });
    matcher_.onExact("CURR?\r\n", [this](const std::string&) {
        std::string r;
        {
            std::lock_guard<std::mutex> lk(m_);
            r = fixed3(setAmps_);
        }
        query("CURR?\r\n", r);
    });
    matcher_.onExact(":CONFigure:ALL?\r\n", [this](const std::string&) {
        // Without a meter the request is not passed to query at all, so it is neither answered nor
        // counted as overlapping.
        if (config_.withMeter) query(":CONFigure:ALL?\r\n", config_.meterReply);
    });
    matcher_.onExact("SYST:LOC\n", [](const std::string&) {});
    matcher_.onPrefix("VOLT ", "\r\n", [this](const std::string& arg) {
        std::lock_guard<std::mutex> lk(m_);
        setVolts_ = number(arg);
    });
    matcher_.onPrefix("CURR ", "\r\n", [this](const std::string& arg) {
        std::lock_guard<std::mutex> lk(m_);
        setAmps_ = number(arg);
    });
    matcher_.onPrefix("OUTP ", "\r\n", [this](const std::string& arg) {
        std::lock_guard<std::mutex> lk(m_);
        // Only the exact text "ON" switches the output on; any other argument switches it off.
        output_ = arg == "ON";
    });
    startServing();
}

ScpiPsuSim::~ScpiPsuSim() { stopServing(); }

void ScpiPsuSim::query(const char* request, const std::string& reply) {
    // Checked before the mute test, so an unanswered query can itself be counted as an overlap but
    // never causes one later. Two queries in one received block overlap even without a delay,
    // since replies are flushed only after the whole block is fed.
    if (outstanding_.load() > 0) ++overlaps_;
    // The comparison covers the line ending too, so the muted query must be given with its "\r\n".
    if (silent_ || config_.muteQuery == request) return;
    ++outstanding_;
    replies_.push(gp::steadyMs() + config_.replyDelayMs, reply + "\n", false);
}

void ScpiPsuSim::setStatusCycle(std::vector<std::string> cycle) {
    std::lock_guard<std::mutex> lk(m_);
    config_.statusCycle = std::move(cycle);
    // Starts the new cycle at its first entry.
    statusTurn_ = 0;
}

std::string ScpiPsuSim::allInfo() const {
    std::lock_guard<std::mutex> lk(m_);
    // With 12 V, 1.5 A, no trips, regulation 1 and the output on, this gives
    // "12.000,1.500,18.000,0,0,0,1,1".
    std::string s = fixed3(volts_) + "," + fixed3(amps_) + "," + fixed3(volts_ * amps_) + "," +
                    (ovp_ ? "1" : "0") + "," + (ocp_ ? "1" : "0") + "," + (otp_ ? "1" : "0") + "," +
                    std::to_string(regulation_);
    if (config_.outputField) s += output_ ? ",1" : ",0";
    return s;
}

void ScpiPsuSim::setMeasured(double volts, double amps) {
    std::lock_guard<std::mutex> lk(m_);
    volts_ = volts;
    amps_ = amps;
}

void ScpiPsuSim::setRegulation(int state) {
    std::lock_guard<std::mutex> lk(m_);
    regulation_ = state;
}

void ScpiPsuSim::setProtection(bool ovp, bool ocp, bool otp) {
    std::lock_guard<std::mutex> lk(m_);
    ovp_ = ovp;
    ocp_ = ocp;
    otp_ = otp;
}

double ScpiPsuSim::setVoltage() const {
    std::lock_guard<std::mutex> lk(m_);
    return setVolts_;
}

double ScpiPsuSim::setCurrent() const {
    std::lock_guard<std::mutex> lk(m_);
    return setAmps_;
}

bool ScpiPsuSim::outputOn() const {
    std::lock_guard<std::mutex> lk(m_);
    return output_;
}

void ScpiPsuSim::onReceive(const uint8_t* data, size_t length) {
    matcher_.feed(data, length);
    onTick(gp::steadyMs());
}

void ScpiPsuSim::onTick(int64_t now) {
    const int done = replies_.flush(now, [this](const std::string& s) { send(s); });
    if (done > 0) outstanding_ -= done;
}

}  // namespace gp::sim

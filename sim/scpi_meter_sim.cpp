/*
 * Plays a multimeter by tying each request text to a handler that queues a reply. onReceive feeds
 * the matcher, whose handlers call reply or answer, and onTick sends what has come due. Both also
 * append a flag to repliesAnswers_, which must stay in step with the reply queue because onTick
 * pops one flag per completed reply to know which ones to time. Readings and settings that callers
 * may change are kept under m_, which the handlers take only briefly.
 */
#include "sim/scpi_meter_sim.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/ascii.h"
#include "common/clock.h"

namespace gp::sim {

// The sign is put on by hand because to_chars writes none for positive numbers: 1.23456 gives
// "+1.23456E+00" and -0.5 gives "-5.00000E-01".
std::string scpiNumber(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                   std::chars_format::scientific, 5);
    std::string digits(buf, ec == std::errc() ? end : buf);
    digits = gp::ascii::upper(std::move(digits));
    return (value < 0 ? "-" : "+") + digits;
}

ScpiMeterSim::Config ScpiMeterSim::ut880Config() {
    Config c;
    c.idn = "UNI-T,UT8804N,C210512345,V1.02";
    c.pollQuery = "READ?\n";
    return c;
}

ScpiMeterSim::ScpiMeterSim() : ScpiMeterSim(Config{}) {}

ScpiMeterSim::ScpiMeterSim(Config config) : PtyDevice(config.pty), config_(std::move(config)) {
    matcher_.onExact("*IDN?\n", [this](const std::string&) {
        const int n = ++idnRequests_;
        // Requests are counted even when ignored: with 3, the first two get nothing and the third
        // is answered.
        if (config_.idnFromAttempt <= 0 || n < config_.idnFromAttempt) return;
        for (const std::string& line : config_.idnLeadLines) reply(line);
        reply(idn());
    });
    matcher_.onExact("FUNC?\n", [this](const std::string&) {
        ++functionQueries_;
        std::string f = function();
        if (config_.lowerCaseFunction) {
            answer(gp::ascii::lower(std::move(f)), 0);
        } else {
            answer("\"" + f + "\"", 0);
        }
    });
    matcher_.onExact(config_.pollQuery, [this](const std::string&) {
        ++polls_;
        if (!pollAnswers_) return;
        // The line is taken before answer looks at silence, so a value cycle moves on even when a
        // silent meter sends nothing.
        const int64_t dueMs = answer(valueLine(), config_.measureMs);
        if (firstAnswerNs_ == 0 && dueMs >= 0) {
            // Sent now, or once the reply delay and the measuring time are over.
            firstAnswerNs_ = gp::steadyNs() + (dueMs - gp::steadyMs()) * 1'000'000;
        }
        if (config_.stepPerPoll != 0) {
            // Locked only now, since valueLine takes the same non-recursive mutex itself.
            std::lock_guard<std::mutex> lk(m_);
            value_ += config_.stepPerPoll;
        }
    });
    // Nothing is sent for this command or the next, but a match still clears the matcher's window.
    matcher_.onExact("RATE F\n", [](const std::string&) {});
    matcher_.onExact("SYST:LOC\n", [](const std::string&) {});
    matcher_.onPrefix("CONF:", "\n", [this](const std::string& arg) {
        setFunction(functionFromConf(arg));
    });
    // All rules must be in place before input can reach the matcher.
    startServing();
}

ScpiMeterSim::~ScpiMeterSim() { stopServing(); }

std::string ScpiMeterSim::functionFromConf(const std::string& arg) {
    // Cuts off the range: "VOLT:AC AUTO" becomes "VOLT:AC". Without a space the whole argument is
    // kept.
    std::string f = arg.substr(0, arg.find(' '));
    if (f == "VOLT:DC" || f == "VOLT") return "VOLT";
    if (f == "VOLT:AC") return "VOLT AC";
    if (f == "CURR:DC" || f == "CURR") return "CURR";
    if (f == "CURR:AC") return "CURR AC";
    return f.substr(0, f.find(':'));  // "TEMP:RTD" -> "TEMP"
}

void ScpiMeterSim::setFunction(const std::string& function) {
    std::lock_guard<std::mutex> lk(m_);
    function_ = function;
}

std::string ScpiMeterSim::function() const {
    std::lock_guard<std::mutex> lk(m_);
    return function_;
}

void ScpiMeterSim::setValue(double value) {
    std::lock_guard<std::mutex> lk(m_);
    value_ = value;
    // Text and cycle take precedence over the number in valueLine, so they have to go for the new
    // value to show.
    valueText_.clear();
    valueCycle_.clear();
}

void ScpiMeterSim::setValueText(const std::string& text) {
    std::lock_guard<std::mutex> lk(m_);
    valueText_ = text;
    valueCycle_.clear();
}

void ScpiMeterSim::setIdn(std::string idn) {
    std::lock_guard<std::mutex> lk(m_);
    config_.idn = std::move(idn);
}

std::string ScpiMeterSim::idn() const {
    std::lock_guard<std::mutex> lk(m_);
    return config_.idn;
}

void ScpiMeterSim::setValueCycle(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lk(m_);
    valueCycle_ = std::move(lines);
    cycleAt_ = 0;
}

std::string ScpiMeterSim::valueLine() {
    std::lock_guard<std::mutex> lk(m_);
    // A cycle of three lines is read at 0, 1, 2, 0 and so on; a fixed text comes next in rank,
    // then the number.
    if (!valueCycle_.empty()) return valueCycle_[cycleAt_++ % valueCycle_.size()];
    return valueText_.empty() ? scpiNumber(value_) : valueText_;
}

void ScpiMeterSim::reply(const std::string& line) {
    if (silent_) return;
    {
        std::lock_guard<std::mutex> lk(m_);
        repliesAnswers_.push_back(false);
    }
    replies_.push(gp::steadyMs() + config_.replyDelayMs, line + "\n", config_.splitReplies);
}

int64_t ScpiMeterSim::answer(const std::string& line, int workMs) {
    if (silent_) return -1;
    // Work begins when the reply delay is over or the previous answer is due, whichever is later.
    // With 350 ms per reading and no delay, polls at 1000 and 1100 are due at 1350 and 1700. FUNC?
    // adds no work but still waits its turn.
    const int64_t due = std::max(gp::steadyMs() + config_.replyDelayMs, busyUntilMs_) + workMs;
    busyUntilMs_ = due;
    {
        std::lock_guard<std::mutex> lk(m_);
        answeredQueries_.push_back(arrival());
        repliesAnswers_.push_back(true);
    }
    replies_.push(due, line + "\n", config_.splitReplies);
    return due;
}

std::vector<Arrival> ScpiMeterSim::answeredQueries() const {
    std::lock_guard<std::mutex> lk(m_);
    return answeredQueries_;
}

std::vector<int64_t> ScpiMeterSim::answerTimes() const {
    std::lock_guard<std::mutex> lk(m_);
    return answerTimes_;
}

void ScpiMeterSim::onReceive(const uint8_t* data, size_t length) {
    matcher_.feed(data, length);
    // Lets a reply without delay leave at once instead of at the next tick.
    onTick(gp::steadyMs());
}

void ScpiMeterSim::sendUnasked(const std::string& line) {
    std::lock_guard<std::mutex> lk(m_);
    unasked_.push_back(line);
}

void ScpiMeterSim::onTick(int64_t now) {
    {
        std::lock_guard<std::mutex> lk(m_);
        for (std::string& line : unasked_) {
            // Lines waiting while the meter is silent are dropped, not kept for later, as the list
            // is cleared below.
            if (silent_) break;
            repliesAnswers_.push_back(false);
            replies_.push(now, std::move(line) + "\n", true);
        }
        unasked_.clear();
    }
    // `now` was read before anything below went out: no answer left earlier.
    const int done = replies_.flush(now, [this](const std::string& s) { send(s); });
    std::lock_guard<std::mutex> lk(m_);
    for (int i = 0; i < done && !repliesAnswers_.empty(); ++i) {
        if (repliesAnswers_.front()) answerTimes_.push_back(now);
        repliesAnswers_.pop_front();
    }
}

}  // namespace gp::sim

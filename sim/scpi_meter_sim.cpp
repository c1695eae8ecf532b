#include "sim/scpi_meter_sim.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "common/ascii.h"
#include "common/clock.h"

namespace gp::sim {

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
        if (config_.idnFromAttempt <= 0 || n < config_.idnFromAttempt) return;
        for (const std::string& line : config_.idnLeadLines) reply(line);
        reply(config_.idn);
    });
    matcher_.onExact("FUNC?\n", [this](const std::string&) {
        ++functionQueries_;
        std::string f = function();
        if (config_.lowerCaseFunction) {
            f = gp::ascii::lower(std::move(f));
            reply(f);
        } else {
            reply("\"" + f + "\"");
        }
    });
    matcher_.onExact(config_.pollQuery, [this](const std::string&) {
        ++polls_;
        reply(valueLine());
        if (firstAnswerNs_ == 0 && !silent_) {
            // Sent now, or after the reply delay.
            firstAnswerNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count() +
                             int64_t{config_.replyDelayMs} * 1'000'000;
        }
        if (config_.stepPerPoll != 0) {
            std::lock_guard<std::mutex> lk(m_);
            value_ += config_.stepPerPoll;
        }
    });
    matcher_.onExact("RATE F\n", [](const std::string&) {});
    matcher_.onExact("SYST:LOC\n", [this](const std::string&) { local_ = true; });
    matcher_.onPrefix("CONF:", "\n", [this](const std::string& arg) {
        setFunction(functionFromConf(arg));
    });
    startServing();
}

ScpiMeterSim::~ScpiMeterSim() { stopServing(); }

std::string ScpiMeterSim::functionFromConf(const std::string& arg) {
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
    valueText_.clear();
}

void ScpiMeterSim::setValueText(const std::string& text) {
    std::lock_guard<std::mutex> lk(m_);
    valueText_ = text;
}

std::string ScpiMeterSim::valueLine() const {
    std::lock_guard<std::mutex> lk(m_);
    return valueText_.empty() ? scpiNumber(value_) : valueText_;
}

void ScpiMeterSim::reply(const std::string& line) {
    if (silent_) return;
    replies_.push(gp::steadyMs() + config_.replyDelayMs, line + "\n", config_.splitReplies);
}

void ScpiMeterSim::onReceive(const uint8_t* data, size_t length) {
    matcher_.feed(data, length);
    onTick(gp::steadyMs());
}

void ScpiMeterSim::onTick(int64_t now) {
    replies_.flush(now, [this](const std::string& s) { send(s); });
}

}  // namespace gp::sim

#pragma once
// A SCPI multimeter on a pseudo-terminal: the OWON XDM family by default,
// the UNI-T UT880 family with pollQuery "READ?\n".
//
// Replies to "*IDN?\n" (from a chosen attempt on), accepts "RATE F\n",
// answers "FUNC?\n" with its function, answers every poll query in order with
// its value, takes "CONF:<function>[ range]\n" as a function change and
// records "SYST:LOC\n". Replies may lag and may be split across two writes.
// A meter with a measuring time answers one query after another, each poll
// answer that long after the one before (a meter at slow rate).
#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "sim/pty_device.h"
#include "sim/reply_queue.h"
#include "sim/request_matcher.h"

namespace gp::sim {

class ScpiMeterSim : public PtyDevice {
public:
    struct Config {
        std::string idn = "OWON,XDM1041,24010001,V4.3.0,3";
        std::string pollQuery = "MEAS?\n";
        // 1 answers the first "*IDN?"; N answers from the Nth on; 0 never.
        int idnFromAttempt = 1;
        // Lines sent ahead of each "*IDN?" reply, as a reading left over in
        // the meter's output.
        std::vector<std::string> idnLeadLines;
        // "FUNC?" reply form: quoted upper case ("\"VOLT AC\"") or bare lower
        // case ("volt ac").
        bool lowerCaseFunction = false;
        int replyDelayMs = 0;
        // Time one reading takes: a poll answer leaves this long after its
        // query came or after the answer before it left, whichever is later
        // (an XDM in capacitance at slow rate takes about 350 ms).
        int measureMs = 0;
        // Added to the value after every poll answer: a reading that moves.
        double stepPerPoll = 0;
        bool splitReplies = false;
        PtyDevice::Options pty{};
    };

    static Config ut880Config();

    ScpiMeterSim();
    explicit ScpiMeterSim(Config config);
    ~ScpiMeterSim() override;

    // Function in FUNC? form: "VOLT", "VOLT AC", "CURR", "CURR AC", "RES",
    // "CAP", "FREQ", "PER", "DIOD", "CONT", "TEMP".
    void setFunction(const std::string& function);
    std::string function() const;
    void setValue(double value);
    // A reply line sent as given instead of the value (e.g. "OL").
    void setValueText(const std::string& text);
    // Poll answers sent as given, one line after the other, round and round.
    void setValueCycle(std::vector<std::string> lines);
    // An XDM in overload answers every poll with this, in every function.
    static constexpr const char* kOverloadText = "1E+9";
    // Another meter on the same line (the one behind an adapter that stays
    // plugged in is swapped): its identification from now on.
    void setIdn(std::string idn);
    std::string idn() const;
    // A line of the meter's own, not asked for: sent behind the replies
    // queued, in two writes ReplyQueue::kSplitGapMs apart (no reply comes
    // inside it). Thread-safe.
    void sendUnasked(const std::string& line);
    // While silent nothing is answered.
    void setSilent(bool silent) { silent_ = silent; }
    // While off, poll queries go unanswered; the rest is answered as before.
    void setPollAnswers(bool on) { pollAnswers_ = on; }

    int idnRequests() const { return idnRequests_; }
    int polls() const { return polls_; }
    // Steady-clock nanoseconds at which the first poll answer was sent; 0
    // before it.
    int64_t firstAnswerNs() const { return firstAnswerNs_; }
    int functionQueries() const { return functionQueries_; }
    // The "FUNC?" and poll queries answered, in order, as they came on the
    // line, and the steady-clock ms at which each answer was handed to the
    // line (at or before its first byte went out; for a split reply, its
    // last part), in the same order.
    std::vector<Arrival> answeredQueries() const;
    std::vector<int64_t> answerTimes() const;

    // The CONF argument mapped to the FUNC? form ("VOLT:AC AUTO" -> "VOLT AC",
    // "TEMP:RTD PT100" -> "TEMP").
    static std::string functionFromConf(const std::string& confArgument);

protected:
    void onReceive(const uint8_t* data, size_t length) override;
    void onTick(int64_t steadyMs) override;

private:
    void reply(const std::string& line);
    // A reply to a FUNC? or poll query, after `workMs` of meter time.
    // Returns when it is due (steady ms), -1 while silent.
    int64_t answer(const std::string& line, int workMs);
    // The next poll answer.
    std::string valueLine();

    Config config_;
    RequestMatcher matcher_;
    ReplyQueue replies_;
    mutable std::mutex m_;
    std::string function_ = "VOLT";
    std::string valueText_;
    std::vector<std::string> valueCycle_;
    size_t cycleAt_ = 0;
    double value_ = 1.23456;
    std::atomic<bool> silent_{false};
    std::atomic<bool> pollAnswers_{true};
    int64_t busyUntilMs_ = 0;          // serving thread only
    std::deque<bool> repliesAnswers_;  // per queued reply: an answer to a query (under m_)
    std::vector<std::string> unasked_;  // for the serving thread to queue (under m_)
    std::vector<Arrival> answeredQueries_;
    std::vector<int64_t> answerTimes_;
    std::atomic<int> idnRequests_{0};
    std::atomic<int> polls_{0};
    std::atomic<int64_t> firstAnswerNs_{0};
    std::atomic<int> functionQueries_{0};
};

// Number text in SCPI form ("+1.23456E+00"), independent of the locale.
std::string scpiNumber(double value);

}  // namespace gp::sim

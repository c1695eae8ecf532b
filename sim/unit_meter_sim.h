#pragma once
// Simulated UNI-T meters as byte-level state machines behind a simulated
// UART bridge (sim/unit_bridge_sim.h). A meter reacts to the exact request
// bytes it knows and answers with framed replies after a short latency;
// streaming meters send readings on their own.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/fake_hid.h"

namespace gp::sim {

// The meter side of the UART. Called with the bridge's lock held.
class UnitMeterModel {
public:
    virtual ~UnitMeterModel() = default;
    virtual void receive(const uint8_t* data, size_t n, SimClock::time_point now) = 0;
    // Appends what the meter sends by `now`; returns when it next sends.
    virtual SimClock::time_point transmit(SimClock::time_point now, std::vector<uint8_t>& out) = 0;
};

// Frame builders with their checksums.
std::vector<uint8_t> unitShortFrame(const std::vector<uint8_t>& payload);
std::vector<uint8_t> unitLongFrame(const std::vector<uint8_t>& payload);
// UT8802: five digits (most significant first), digits after the point,
// flags byte (bit 7 negative, bit 6 overload), no-reading bit.
std::vector<uint8_t> ut8802Frame(uint8_t function, const uint8_t digits[5], uint8_t point, uint8_t flags,
                                 bool noReading = false);

// Request/reply meter: a table of known requests; replies leave after the
// latency; an optional stream runs for a while after its request.
class RequestMeter : public UnitMeterModel {
public:
    void receive(const uint8_t* data, size_t n, SimClock::time_point now) override;
    SimClock::time_point transmit(SimClock::time_point now, std::vector<uint8_t>& out) override;

protected:
    // Called when `request` arrived whole.
    virtual void onRequest(const std::vector<uint8_t>& request, SimClock::time_point now) = 0;
    // The frames of one stream tick.
    virtual std::vector<uint8_t> streamTick() { return {}; }
    void addRequest(std::vector<uint8_t> request) { requests_.push_back(std::move(request)); }
    void reply(std::vector<uint8_t> bytes, SimClock::time_point now);
    void streamFor(std::chrono::milliseconds span, SimClock::time_point now);

    std::chrono::milliseconds latency_{15};
    std::chrono::milliseconds streamPeriod_{100};

private:
    std::vector<std::vector<uint8_t>> requests_;
    std::vector<uint8_t> rx_;
    std::deque<std::pair<SimClock::time_point, std::vector<uint8_t>>> pending_;
    SimClock::time_point streamUntil_{};
    SimClock::time_point nextTick_{};
};

// UT61E+ (and the UT61 family): name query and measurement request. With
// answersName false it stays silent to the name query (older firmware).
class Ut61PlusMeter : public RequestMeter {
public:
    explicit Ut61PlusMeter(std::string name = "UT61E+", bool answersName = true);
    // The reading it reports: function code, range byte, 7 display characters.
    void setReading(uint8_t function, uint8_t range, const std::string& display, uint8_t flag13 = 0);

protected:
    void onRequest(const std::vector<uint8_t>& request, SimClock::time_point now) override;

private:
    std::string name_;
    bool answersName_;
    std::vector<uint8_t> measurement_;
};

// UT171 and UT181: a name reply to their probe, readings streamed for 5 s
// after each stream request, two frames per tick.
class Ut17xMeter : public RequestMeter {
public:
    enum class Model { Ut171, Ut181 };
    Ut17xMeter(Model model, std::string name);
    // UT181 overload bits; a meter may set both.
    static constexpr uint8_t kUt181OverPositive = 0x01, kUt181OverNegative = 0x02;
    // `overload`: UT171 the state (1 positive, 2 negative), UT181 its bits.
    // UT171: unit code; UT181: unit text (8 bytes, zero padded) as the
    // UT181A writes it: prefix, unit, coupling ("mVDC", "k~", "\xB0" "C").
    void setReading(float value, uint8_t decimals, uint8_t overload, uint8_t ut171Unit, const std::string& ut181Unit);
    // UT181A in min/max: the present value (with `decimals` and `overload`),
    // then maximum, average and minimum, each with its time, then the unit.
    struct MinMax {
        float present, maximum, average, minimum;
    };
    void setUt181MinMax(const MinMax& values, uint8_t decimals, uint8_t overload, const std::string& unit);

protected:
    void onRequest(const std::vector<uint8_t>& request, SimClock::time_point now) override;
    std::vector<uint8_t> streamTick() override;

private:
    Model model_;
    std::string name_;
    std::vector<uint8_t> reading_;
};

// UT8804E: answers each UT880 request with one reading in the meter's
// 31-byte payload: function code, float, unit text of up to 4 characters
// ("VDC", "mVDC": its prefix scales the float; empty: the function does),
// then the second display's float and unit (the same reading here).
class Ut8804Meter : public RequestMeter {
public:
    Ut8804Meter();
    void setReading(uint8_t function, float value, const std::string& unit = {});

protected:
    void onRequest(const std::vector<uint8_t>& request, SimClock::time_point now) override;

private:
    uint8_t function_ = 0x11;
    float value_ = 0;
    std::string unit_;
};

// UT8802: streams two frames every 100 ms whatever it is sent.
class Ut8802Meter : public UnitMeterModel {
public:
    Ut8802Meter();
    void receive(const uint8_t*, size_t, SimClock::time_point) override {}
    SimClock::time_point transmit(SimClock::time_point now, std::vector<uint8_t>& out) override;

private:
    std::vector<uint8_t> frame_;
    SimClock::time_point next_{};
};

// A meter that never answers.
class SilentMeter : public UnitMeterModel {
public:
    void receive(const uint8_t*, size_t, SimClock::time_point) override {}
    SimClock::time_point transmit(SimClock::time_point, std::vector<uint8_t>&) override {
        return SimClock::time_point::max();
    }
};

}  // namespace gp::sim

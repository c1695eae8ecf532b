#pragma once
// Turns single SCPI reply lines into readings, measuring functions, power
// supply values and identification results.
//
// Pure text processing: no I/O, no logging, no locks. Every text argument is a
// pointer and a length; the text need not be NUL-terminated, may hold any
// byte, and never includes the line terminator. Numbers are always read in
// the C locale, whatever LC_NUMERIC the process runs under.
//
// One instance belongs to one worker thread; the static members may be called
// from any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "acquisition/meter_state.h"
#include "acquisition/scpi_models.h"

class SCPIParser {
public:
    // The parsed "MEASure:ALL:INFO?" reply.
    struct PSUAllInfo {
        double voltage = 0.0;  // V
        double current = 0.0;  // A
        double power = 0.0;    // W
        bool ovp = false;
        bool ocp = false;
        bool otp = false;
        int state = 0;    // regulation state as the instrument reports it
        int output = -1;  // output state, -1 when the reply has no such field
    };

    // The parsed ":CONFigure:ALL?" reply.
    struct DMMConfResult {
        MeterMode mode = MeterMode::VoltsDC;
        double value = 0.0;  // base units; kScpiOverloadValue for an overload
    };

    // The query a reply line answers.
    enum class Query { Function, Reading };

    // The quantity a value's unit word must be of; None takes no unit word.
    enum class Unit { None, Volts, Amps, Watts, Farads, Hertz, Seconds, Ohms, Celsius, Fahrenheit, Percent };
    // The unit of a reading in `mode` (None for a mode without one).
    static Unit modeUnit(MeterMode mode);

    // One reply line that is not a power-supply phase: a reading, a
    // measuring function, a reply that fits the other query (out of step), or
    // nothing.
    struct Reply {
        enum class Kind { None, Reading, Mode, OtherQuery };
        Kind kind = Kind::None;
        MeasurementData reading;              // Kind::Reading
        MeterMode mode = MeterMode::VoltsDC;  // Kind::Mode
    };

    SCPIParser() = default;

    // Measuring function that numeric readings are tagged with. Carries over
    // between connections.
    MeterMode currentMode = MeterMode::VoltsDC;
    // Older XDM firmware reports diode and continuity under each other's
    // keyword; set by parseIDN.
    bool swapDiodeContinuity = false;
    // The model row (gp::kScpiModels) of the last line parseIDN took; its
    // overload words and bound apply to the readings. Null until then.
    const gp::ScpiModel* model = nullptr;

    // Maps a function keyword (case-sensitive prefix rules).
    MeterMode stringToMode(const char* text, size_t length) const;

    // A number (the whole reply: decimal, optional exponent, optionally a
    // unit word of currentMode's quantity such as "mV" that scales it) or an
    // overload word (gp::kReadingOverloadWords and the model's own) becomes
    // a reading tagged with currentMode (true); an overload word, and a
    // number at or past the model's overload bound, is kScpiOverloadValue
    // with its sign. Anything else, a unit word of another quantity too, is
    // no reading (false). Never changes currentMode.
    bool parseLine(const char* text, size_t length, MeasurementData& out);

    // The intake of a serial SCPI line outside the power-supply phases, as
    // the answer to `answered`: a reading (parseLine) only as the answer to
    // the measurement, a measuring function (parseFUNC) only as the answer to
    // the function query; a line of the other query's grammar is OtherQuery.
    // Changes nothing but currentMode (as parseFUNC does); the caller writes
    // the model.
    Reply parseReply(const char* text, size_t length, Query answered);

    // The reply to "FUNC?". Stores the mapped mode into `out`; on success (a
    // known mode) also into currentMode.
    bool parseFUNC(const char* text, size_t length, MeterMode& out);

    // The reply to "VOLT?" (Unit::Volts) or "CURR?" (Unit::Amps): a unit
    // word must be of that quantity.
    bool parsePSUValue(const char* text, size_t length, Unit unit, double& out) const;

    bool parsePSUAllInfo(const char* text, size_t length, PSUAllInfo& out) const;

    // The reply to ":CONFigure:ALL?", "FUNC,value" or "FUNC value". A value
    // with an SI-prefixed unit of the function's quantity ("12.3 mA") is
    // scaled to the base unit; one of another quantity fails. On success
    // also stores the mode into currentMode.
    bool parseDMMConf(const char* text, size_t length, DMMConfResult& out);

    // True for identification lines that hold a family mark of an
    // OWON-family model (gp::kScpiModels).
    static bool isOwonFamilyIdn(const std::string& idn);

    // Accepts the "*IDN?" reply that holds a family mark of a known model
    // (gp::kScpiModels): stores it unchanged into `idn`, keeps the row it
    // identifies (ScpiModel::family) in `model` and sets swapDiodeContinuity
    // from its firmware version. Anything else returns false and changes
    // nothing.
    bool parseIDN(const char* text, size_t length, std::string& idn);

    // The lines that the non-SCPI families build, by their prefixes; else the
    // type of the first model row that names the line (gp::kScpiModels).
    static DeviceType parseDeviceType(const std::string& idn);

private:
    // A meter reading as the model takes it: overloads as kScpiOverloadValue,
    // negative for a negative overload.
    double meterValue(double value) const;
    // An overload word of a reading reply: gp::kReadingOverloadWords or the
    // model's own; `negative` tells whether a '-' was among its signs.
    bool isReadingOverload(std::string_view reply, bool& negative) const;
};

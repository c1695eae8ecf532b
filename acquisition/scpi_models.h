#pragma once
// The SCPI instrument models we know, one row each (kScpiModels in
// scpi_models.cpp): how an "*IDN?" line names the model and what the code
// does for it. Every reader of an identification line takes its marks from
// the rows: SCPIParser::isOwonFamilyIdn, parseIDN (which keeps the row it
// identified for the readings' overload rule) and parseDeviceType, the
// USBTMC worker's identification, the serial worker's measurement query and
// the supply's output limits. A new model is one row.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "acquisition/meter_state.h"

namespace gp {

inline constexpr const char* kScpiMeasureQuery = "MEAS?\n";
// An OWON-family meter sends 1E+9 for an overload in every function (-1E+9
// below zero).
inline constexpr double kOwonOverloadFrom = 1e9;

// Texts that name something in an identification line (each a
// case-sensitive substring test, foundIn), or words a reply may be.
class ScpiMarks {
public:
    constexpr ScpiMarks() = default;
    // More marks than the capacity do not compile in a constant table.
    constexpr ScpiMarks(std::initializer_list<std::string_view> marks) {
        for (std::string_view m : marks) marks_[count_++] = m;
    }
    constexpr const std::string_view* begin() const { return marks_.data(); }
    constexpr const std::string_view* end() const { return marks_.data() + count_; }
    constexpr bool empty() const { return count_ == 0; }
    // True when `line` holds any of the marks.
    bool foundIn(std::string_view line) const;

private:
    std::array<std::string_view, 8> marks_{};
    size_t count_ = 0;
};

// Readers go through the rows in table order; where the first row that
// matches wins (parseDeviceType), the order is behaviour.
struct ScpiModel {
    const char* name;  // what the row stands for
    DeviceType type;   // parseDeviceType of a line that names the model

    // parseDeviceType: the line holds one of `makers` (any line when there
    // are none) and one of `models`, or starts with `prefix`.
    ScpiMarks makers;
    ScpiMarks models;
    std::string_view prefix;

    // parseIDN takes a line that holds one of these. The row it identifies
    // (SCPIParser::model) is the first of those rows that names the line
    // (namedBy), else the first of them; rows of other families stand before
    // the OWON rows, so a line that names no model and holds another
    // family's mark is not OWON's.
    ScpiMarks family;
    // An OWON-family model: isOwonFamilyIdn holds for its family marks. The
    // background probe names a port by that check alone, so a row of another
    // family is found on a window's own port only.
    bool owonFamily = false;

    // Its meter's overloads besides kReadingOverloadWords: a reading reply
    // that is one of `overloadWords` (whole, after blanks and signs, in any
    // case), or a reading whose magnitude is `overloadFrom` or more (0: no
    // such bound), stands for an overload with its sign.
    ScpiMarks overloadWords;
    double overloadFrom = 0;

    // Firmware before 4.3 on a line that holds one of `firmwareSwap` and
    // none of `swapUnless` reports diode and continuity under each other's
    // keyword (SCPIParser::swapDiodeContinuity).
    ScpiMarks firmwareSwap;
    ScpiMarks swapUnless;

    // A reply that parseIDN refuses is the USBTMC worker's instrument when
    // its upper-cased text holds one of these.
    ScpiMarks usbtmc;

    // A supply rated for the volts of the first two digits right after one
    // of these (psuOutputLimits).
    ScpiMarks ratedVolts;

    // The serial worker's measurement query.
    const char* measureQuery = kScpiMeasureQuery;

    // The parseDeviceType rule above.
    bool namedBy(std::string_view idn) const;
};

extern const std::span<const ScpiModel> kScpiModels;

// The overload words of every model's reading reply: whole, after blanks and
// signs, in any case ("OL", "-INF", "NaN").
inline constexpr ScpiMarks kReadingOverloadWords{"ol", "inf", "nan"};

// The serial worker's measurement query for an instrument of `type`: that of
// its rows (rows of one type agree), kScpiMeasureQuery for a type with none.
const char* scpiMeasureQuery(DeviceType type);

}  // namespace gp

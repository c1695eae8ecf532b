#pragma once
// The SCPI instrument models we know, one row each (kScpiModels in
// scpi_models.cpp): how an "*IDN?" line names the model and what the code
// does for it. Every reader of an identification line takes its marks from
// the rows: SCPIParser::isOwonFamilyIdn, parseIDN and parseDeviceType, the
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

// Texts that name something in an identification line; each is a
// case-sensitive substring test.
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

    // parseIDN takes a line that holds one of these.
    ScpiMarks family;
    // An OWON-family model: isOwonFamilyIdn holds for its family marks, and a
    // reading of SCPIParser::kOwonOverloadFrom or more is its overload, unless
    // the line also holds another family's mark.
    bool owonFamily = false;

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

// The serial worker's measurement query for an instrument of `type`: that of
// its rows (rows of one type agree), kScpiMeasureQuery for a type with none.
const char* scpiMeasureQuery(DeviceType type);

}  // namespace gp

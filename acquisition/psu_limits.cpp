#include "acquisition/psu_limits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "acquisition/scpi_models.h"

namespace {

// Below zero a reading is noise only within this share of its limit.
constexpr double kNoiseBelowZero = 0.01;

// The decimal digits right after the first occurrence of `key`.
std::string digitsAfter(const std::string& id, std::string_view key) {
    const size_t at = id.find(key);
    if (at == std::string::npos) return {};
    std::string run;
    for (size_t i = at + key.size(); i < id.size() && std::isdigit(static_cast<unsigned char>(id[i])); ++i)
        run += id[i];
    return run;
}

// The first digit run after a rated-volts mark of a supply model, the marks
// in table order; empty when none has one.
std::string ratedVoltsDigits(const std::string& id) {
    for (const gp::ScpiModel& m : gp::kScpiModels)
        for (std::string_view key : m.ratedVolts)
            if (std::string run = digitsAfter(id, key); !run.empty()) return run;
    return {};
}

// Field 2 of the identification (after the first comma, up to the next),
// without blanks, CR and LF around it.
std::string modelField(const std::string& id) {
    const size_t comma = id.find(',');
    if (comma == std::string::npos) return {};
    const size_t end = id.find(',', comma + 1);
    std::string model = id.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1);
    const size_t b = model.find_first_not_of("\n\r ");
    if (b == std::string::npos) return {};
    return model.substr(b, model.find_last_not_of("\n\r ") - b + 1);
}

int twoDigits(const std::string& s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool withinLimit(double v, double limit) {
    return std::isfinite(v) && v >= -kNoiseBelowZero * limit && v <= (1.0 + kPsuLimitMargin) * limit;
}

}  // namespace

PsuLimits psuOutputLimits(const std::string& deviceId) {
    PsuLimits lim;
    const std::string run = ratedVoltsDigits(deviceId);
    if (run.size() >= 2) lim.maxVolts = static_cast<float>(twoDigits(run, 0));
    const std::string model = modelField(deviceId);
    if (model.size() > 4 && model.compare(0, 2, "RD") == 0 &&
        std::all_of(model.begin() + 2, model.begin() + 6, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        lim.maxVolts = static_cast<float>(twoDigits(model, 2));
        lim.maxAmps = static_cast<float>(twoDigits(model, 4));
    }
    return lim;
}

bool psuValuesPlausible(const PsuLimits& limits, double volts, double amps, double watts) {
    return withinLimit(volts, limits.maxVolts) && withinLimit(amps, limits.maxAmps) &&
           withinLimit(watts, double{limits.maxVolts} * limits.maxAmps);
}

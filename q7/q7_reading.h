#pragma once
// The Q7 worker's reading of the meter's records: plausibility windows and
// fallbacks turn the raw fields into the window's live values. Pure
// functions over one 63-byte record; the panel library reads the same bytes
// its own way.
#include <array>
#include <cstdint>
#include <optional>

namespace gp::q7 {

struct ElectricalReading {
    uint8_t screenPage = 0;  // byte 3; selects the auxiliary decode
    uint8_t statusByte7 = 0;
    uint8_t statusByte13 = 0;
    uint8_t statusByte60 = 0;
    double volts = 0.0;
    double amps = 0.0;
    double watts = 0.0;
    // USB data lines, present only inside their window.
    std::optional<double> dataPlus;
    std::optional<double> dataMinus;
};

struct AuxReading {
    std::optional<double> temperature;
    // Filled only on the power pages.
    bool portsValid = false;
    std::array<double, 4> portVolts{};
    std::array<double, 4> portAmps{};
    std::array<double, 4> portWatts{};
};

ElectricalReading readElectrical(const uint8_t* record);
// `screenPage` is the page of the last electrical record read before it.
AuxReading readAux(uint8_t screenPage, const uint8_t* record);

}  // namespace gp::q7

/*
 * Converts raw meter records into volts, amps, watts and temperatures, replacing values outside
 * their plausible windows with a fallback, zero or an empty optional. readElectrical also returns
 * the screen page, which the caller hands to readAux because an auxiliary record does not say
 * which layout it has.
 */
#include "q7/q7_reading.h"

#include <cmath>

#include "q7/q7_records.h"

namespace gp::q7 {
namespace {

// Open windows; NaN fails every comparison.
bool voltsPlausible(double v) { return v > -1.0 && v < 50.0; }
bool ampsPlausible(double a) { return a > -12.0 && a < 12.0; }
bool dataLinePlausible(double d) { return d > 0.05 && d < 5.5; }

std::optional<double> dataLine(uint16_t milliVolts) {
    double d = milliVolts / 1000.0;
    // An idle line at 0 mV comes back empty rather than as 0.0, while 3300 mV gives 3.3.
    if (!dataLinePlausible(d)) return std::nullopt;
    return d;
}

}  // namespace

ElectricalReading readElectrical(const uint8_t* record) {
    const ElectricalFrame f(record);
    ElectricalReading r;
    r.screenPage = f.screenIndex();
    r.statusByte7 = f.runState();
    r.statusByte13 = f.subMode();
    r.statusByte60 = f.flags();

    const double v = f.reading();
    const double i = f.busCurrentAmps();
    // Both floats must pass, or both are dropped, so a float voltage is never paired with a
    // fallback current.
    if (voltsPlausible(v) && ampsPlausible(i)) {
        r.volts = v;
        r.amps = i;
        r.watts = std::fabs(v * i);
    } else {
        double fv = f.value1Milli() / 1000.0;
        // The magnitude and sign are separate bytes: 500 with sign 1 gives -0.5 V, which passes,
        // while 5000 with sign 1 gives -5.0 V, which becomes 0.0 below and takes the watts with
        // it.
        if (f.value1Negative() == 1) fv = -fv;
        const double fi = f.value2Milli() / 1000.0;
        const bool vOk = voltsPlausible(fv);
        const bool iOk = ampsPlausible(fi);
        r.volts = vOk ? fv : 0.0;
        r.amps = iOk ? fi : 0.0;
        r.watts = (vOk && iOk) ? std::fabs(fv * fi) : 0.0;
    }
    r.dataPlus = dataLine(f.dataPlusMilliVolts());
    r.dataMinus = dataLine(f.dataMinusMilliVolts());
    return r;
}

AuxReading readAux(uint8_t screenPage, const uint8_t* record) {
    const AuxFrame f(record);
    AuxReading r;
    switch (AuxFrame::layoutFor(screenPage)) {
        case AuxFrame::Layout::Series: {
            const float t = f.reading();
            // The fallback rereads the first two bytes of the same float as thousandths, so 25000
            // becomes 25.0.
            if (std::isfinite(t) && std::fabs(t) < 400.0f) r.temperature = t;
            else if (!std::isfinite(t) || std::fabs(t) > 400.0f)
                r.temperature = f.readingFallbackMilli() / 1000.0;
            break;
        }
        case AuxFrame::Layout::Soldering: {
            const double t = f.solderValue1() / 10.0;
            // A raw 3500 is 350.0 degrees; a raw 0 leaves the temperature empty.
            if (t > 0.0 && t < 600.0) r.temperature = t;
            break;
        }
        case AuxFrame::Layout::Power: {
            for (int k = 0; k < AuxChannel::kCount; ++k) {
                const AuxChannel c = f.channel(k);
                const double v = c.milliVolts() / 1000.0;
                const double a = c.milliAmps() / 1000.0;
                // Volts and amps are zeroed separately, and either zero makes the port's watts
                // zero. 5000 mV and 2000 mA give 10 W; 12000 mA falls on the open bound and reads
                // as 0.
                r.portVolts[k] = voltsPlausible(v) ? v : 0.0;
                r.portAmps[k] = ampsPlausible(a) ? a : 0.0;
                r.portWatts[k] = r.portVolts[k] * r.portAmps[k];
            }
            // Says that the power layout was decoded, even if some ports were zeroed above.
            r.portsValid = true;
            const float t = f.temperatureC();
            if (t > -40.0f && t < 200.0f) r.temperature = t;
            break;
        }
    }
    return r;
}

}  // namespace gp::q7

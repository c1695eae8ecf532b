#include "sim/sim_kinds.h"

#include "sim/avhzy_meter_sim.h"
#include "sim/riden_psu_sim.h"
#include "sim/scpi_meter_sim.h"
#include "sim/scpi_psu_sim.h"
#include "sim/stream_meter_sim.h"

namespace gp::sim {

const std::vector<SimKind>& simKinds() {
    static const std::vector<SimKind> g_kinds = {
        {"xdm", "OWON XDM multimeter (default)"},
        {"xdm-overload", "OWON XDM multimeter in capacitance, in overload (sends 1E+9)"},
        {"xdm-slow", "OWON XDM multimeter in capacitance at slow rate (350 ms a reading)"},
        {"ut880", "UNI-T UT880 multimeter"},
        {"psu", "SCPI power supply (OWON SPE kind)"},
        {"psu-meter", "SCPI power supply with a built-in meter (OWON SPM kind)"},
        {"json", "JSON power meter stream (115200 baud)"},
        {"pld", "PLD USB-C meter (speaks at 9600 baud only)"},
        {"mbm", "MBM (INA260) text meter"},
        {"ibridge", "Qianli iBridge A3"},
        {"riden", "Riden RD6006 power supply (Modbus RTU)"},
        {"riden-6006p", "Riden RD6006P power supply (mV and 0.1 mA steps)"},
        {"riden-6012p", "Riden RD6012P power supply in its 6 A range (0.1 mA steps)"},
        {"riden-6012p-12a", "Riden RD6012P power supply in its 12 A range (mA steps)"},
        {"avhzy-c3", "AVHzY C3 USB meter (C3 frames)"},
        {"avhzy-ct2", "AVHzY CT-2 USB meter (\"Get Meter Data\" request)"},
    };
    return g_kinds;
}

std::unique_ptr<PtyDevice> makeSimulator(const std::string& kind) {
    if (kind == "xdm") return std::make_unique<ScpiMeterSim>();
    if (kind == "xdm-overload") {
        auto meter = std::make_unique<ScpiMeterSim>();
        meter->setFunction("CAP");
        meter->setValueText(ScpiMeterSim::kOverloadText);
        return meter;
    }
    if (kind == "xdm-slow") {
        ScpiMeterSim::Config config;
        config.measureMs = 350;
        auto meter = std::make_unique<ScpiMeterSim>(config);
        meter->setFunction("CAP");
        meter->setValue(4.7e-6);
        return meter;
    }
    if (kind == "ut880") return std::make_unique<ScpiMeterSim>(ScpiMeterSim::ut880Config());
    if (kind == "psu" || kind == "psu-meter") {
        ScpiPsuSim::Config config;
        config.withMeter = kind == "psu-meter";
        return std::make_unique<ScpiPsuSim>(config);
    }
    if (kind == "json") return std::make_unique<JsonMeterSim>();
    if (kind == "pld") return std::make_unique<PldMeterSim>();
    if (kind == "mbm") return std::make_unique<MbmMeterSim>(MbmMeterSim::Config{});
    if (kind == "ibridge") return std::make_unique<IbridgeSim>(IbridgeSim::Config{});
    if (kind == "riden" || kind == "riden-6006p" || kind == "riden-6012p" || kind == "riden-6012p-12a") {
        RidenPsuSim::Config config;
        if (kind == "riden-6006p") config.model = 60065;
        else if (kind != "riden") config.model = 60125;
        config.currentRange = kind == "riden-6012p-12a" ? 1 : 0;
        return std::make_unique<RidenPsuSim>(config);
    }
    if (kind == "avhzy-c3") return std::make_unique<AvhzyC3Sim>();
    if (kind == "avhzy-ct2") return std::make_unique<AvhzyCt2Sim>();
    return nullptr;
}

}  // namespace gp::sim

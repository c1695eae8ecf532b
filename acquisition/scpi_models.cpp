#include "acquisition/scpi_models.h"

#include "acquisition/family_ids.h"

namespace gp {
namespace {

// Rows of one type stand together, in the order parseDeviceType tries them.
constexpr ScpiModel kRows[] = {
    {.name = "UNI-T UT880",
     .type = DeviceType::UnitUt880,
     .models = {"UT880"},
     .family = {"UT880"},
     .usbtmc = {"UT880"},
     .measureQuery = "READ?\n"},
    {.name = "UNI-T multimeter",
     .type = DeviceType::UnitDmm,
     .models = {"UNI-T"},
     .prefix = kUnitIdPrefix,
     .family = {"UNI-T", "UNIT"},
     .usbtmc = {"UNI-T"}},
    // Every Siglent line is the family's; only an SDM is its multimeter.
    {.name = "Siglent SDM multimeter",
     .type = DeviceType::SiglentDmm,
     .makers = {"Siglent", "SIGLENT"},
     .models = {"SDM"},
     .family = {"Siglent", "SIGLENT"},
     .usbtmc = {"SIGLENT", "SDM"}},
    {.name = "Atten multimeter (Siglent SDM)",
     .type = DeviceType::SiglentDmm,
     .makers = {"Atten", "ATTEN"},
     .models = {"SDM", "3045", "3055", "3065"},
     .family = {"Atten", "ATTEN"},
     .usbtmc = {"ATTEN"}},
    // An SDM line of neither maker above is taken for an XDM.
    {.name = "OWON XDM multimeter",
     .type = DeviceType::Multimeter,
     .models = {"XDM", "SDM"},
     .family = {"OWON", "XDM", "SDM"},
     .owonFamily = true,
     .overloadFrom = kOwonOverloadFrom,
     .firmwareSwap = {"XDM"},
     .swapUnless = {"Siglent", "SIGLENT"}},
    {.name = "Labloot LB1041 / LB1241 multimeter",
     .type = DeviceType::Multimeter,
     .models = {"LABLOOT", "Labloot", "LB1041", "LB1241"},
     .family = {"LABLOOT", "Labloot", "LB1041", "LB1241", "lb1041", "lb1241"},
     .owonFamily = true,
     .overloadFrom = kOwonOverloadFrom,
     .firmwareSwap = {"LABLOOT", "LB1041", "LB1241"},
     .swapUnless = {"Siglent", "SIGLENT"}},
    {.name = "OWON SPM supply with meter",
     .type = DeviceType::PsuWithMeter,
     .models = {"SPM"},
     .family = {"OWON", "SPM"},
     .owonFamily = true,
     .overloadFrom = kOwonOverloadFrom,
     .ratedVolts = {"SPM"}},
    {.name = "OWON SPE / SPS / P4 supply",
     .type = DeviceType::Psu,
     .models = {"SPE", "SPS", "P4"},
     .family = {"OWON", "SPE", "SPS", "P4"},
     .owonFamily = true,
     .overloadFrom = kOwonOverloadFrom,
     .ratedVolts = {"SPE", "SPS", "P4"}},
    // Riden's identification is built from its Modbus registers.
    {.name = "Riden supply", .type = DeviceType::Psu, .models = {"Riden"}},
    // Any other model named SP... (a Siglent SPD) is a supply.
    {.name = "SP supply", .type = DeviceType::Psu, .models = {"SP"}},
};

}  // namespace

const std::span<const ScpiModel> kScpiModels{kRows};

bool ScpiMarks::foundIn(std::string_view line) const {
    for (std::string_view m : *this)
        if (line.find(m) != std::string_view::npos) return true;
    return false;
}

bool ScpiModel::namedBy(std::string_view idn) const {
    if (!makers.empty() && !makers.foundIn(idn)) return false;
    return models.foundIn(idn) || (!prefix.empty() && idn.starts_with(prefix));
}

const char* scpiMeasureQuery(DeviceType type) {
    for (const ScpiModel& m : kScpiModels)
        if (m.type == type) return m.measureQuery;
    return kScpiMeasureQuery;
}

}  // namespace gp

#include "panel/screen_dispatch.h"

namespace gp::panel {

ScreenProgram ScreenPrograms::programFor(uint16_t screenIndex, uint16_t meterMode) const {
    if (screenIndex == 3 && (meterMode == 10 || (meterMode >= 12 && meterMode <= 14))) return meterTools;
    return screenIndex < byIndex.size() ? byIndex[screenIndex] : nullptr;
}

const ScreenPrograms& ScreenDispatchTable() {
    // Each screen program's unit fills its entries here as it is built:
    // 0, 1 MeasureScreen; 2 PowerLogScreen; 3 MeterCompanionScreen;
    // 4 PortMonitorScreen; 5 PowerMeterScreen; 6 SolderingScreen;
    // 7 QualityTestScreen; 8 SolderingSetupScreen; 9 SystemSettingsScreen;
    // 10 and meterTools MeterToolsScreen; 11, 12, 13 MainMenuScreen.
    static const ScreenPrograms table{};
    return table;
}

}  // namespace gp::panel

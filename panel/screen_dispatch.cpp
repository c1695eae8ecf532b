#include "panel/screen_dispatch.h"

#include "panel/screens/main_menu_screen.h"
#include "panel/screens/measure_screen.h"
#include "panel/screens/meter_companion_screen.h"
#include "panel/screens/meter_tools_screen.h"
#include "panel/screens/port_monitor_screen.h"
#include "panel/screens/power_log_screen.h"
#include "panel/screens/power_meter_screen.h"
#include "panel/screens/quality_test_screen.h"
#include "panel/screens/soldering_screen.h"
#include "panel/screens/soldering_setup_screen.h"
#include "panel/screens/system_settings_screen.h"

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
    static const ScreenPrograms table = [] {
        ScreenPrograms t;
        t.byIndex[0] = MeasureScreen;
        t.byIndex[1] = MeasureScreen;
        t.byIndex[2] = PowerLogScreen;
        t.byIndex[3] = MeterCompanionScreen;
        t.byIndex[4] = PortMonitorScreen;
        t.byIndex[5] = PowerMeterScreen;
        t.byIndex[6] = SolderingScreen;
        t.byIndex[7] = QualityTestScreen;
        t.byIndex[8] = SolderingSetupScreen;
        t.byIndex[9] = SystemSettingsScreen;
        t.byIndex[11] = t.byIndex[12] = t.byIndex[13] = MainMenuScreen;
        t.byIndex[10] = t.meterTools = MeterToolsScreen;
        return t;
    }();
    return table;
}

}  // namespace gp::panel

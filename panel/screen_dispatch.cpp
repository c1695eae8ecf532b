// The screen dispatch table: the one place that says which screen indexes
// run which program and what each takes in of the auxiliary record.
#include "panel/runtime/screen_table.h"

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

const ScreenPrograms& ScreenDispatchTable() {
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
        // 14 and 15 are free.
        t.auxIntake[3] = t.auxIntake[10] = AuxIntake::MeterWave;
        t.auxIntake[6] = t.auxIntake[8] = AuxIntake::Soldering;
        return t;
    }();
    return table;
}

}  // namespace gp::panel

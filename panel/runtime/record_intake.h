#pragma once
// Record intake and the callbacks to the host. The transfer exports
// (Q7TransferElectrical, Q7TransferTemperature) and the callback
// registrations (InitQ7GUIEvent, InitQ7Switch) are declared in q7gui.h.

namespace gp::panel {

// The panel dialog's events. 1: a show or hide notification opens the
// transfers and reports code 1 to the host; 2: a close path blocks them and
// reports code 0. Other types do nothing.
void onPanelEvent(int type);

// The switch button's pair, to the host's switch callback when one is set.
void forwardSwitch(int a, int b);

}  // namespace gp::panel

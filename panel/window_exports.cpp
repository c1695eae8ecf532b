// The exports that create, show, hide and close the panel dialog.
#include "panel/main_window.h"
#include "panel/runtime/panel_state.h"
#include "panel/q7gui.h"
#include "panel/runtime/record_intake.h"

using namespace gp::panel;

// The first call with mode 1 builds the panel dialog and keeps it in g_panel, where the other
// exports find it; later calls show or hide that same window. The parent counts only at creation,
// and a null one passes 0 to setParent.
extern "C" void ShowQ7GUI(const Q7ParentWindow* parent, int mode) {
    MainWindow* panel = g_panel.panelWindow;
    if (mode == 1) {
        if (panel == nullptr) {
            // Created once per process and never freed.
            panel = new MainWindow();
            panel->create(MainWindow::dialogTemplate(), 0);
            pui::setParent(panel->hwnd(), parent != nullptr ? parent->handle : 0);
            panel->SetEventHandler(onPanelEvent);
            g_panel.panelWindow = panel;
        }
        pui::showWindow(panel->hwnd(), true);
    } else if (mode == 2 && panel != nullptr) {
        pui::showWindow(panel->hwnd(), false);
    }
}

extern "C" void CloseQ7GUI(void) {
    // Before the first show there is no window, so this does nothing.
    if (MainWindow* panel = g_panel.panelWindow) panel->OnCloseButton();
}

extern "C" int GetQ7CWnd(void) {
    const MainWindow* panel = g_panel.panelWindow;
    return panel != nullptr ? static_cast<int>(panel->hwnd()) : 0;
}

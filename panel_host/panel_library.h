#pragma once
// The panel library as the host loads it: libQ7GUI.so from the panel folder
// by absolute path, reached only through its seven C exports.
#include <string>

#include "panel/q7gui.h"

namespace gp::q7host {

struct PanelLibrary {
    void (*showQ7GUI)(const Q7ParentWindow*, int) = nullptr;
    void (*closeQ7GUI)() = nullptr;
    int (*getQ7CWnd)() = nullptr;
    Q7GUIEventCallback (*initQ7GUIEvent)(Q7GUIEventCallback) = nullptr;
    Q7SwitchCallback (*initQ7Switch)(Q7SwitchCallback) = nullptr;
    int (*q7TransferElectrical)(const uint8_t*) = nullptr;
    int (*q7TransferTemperature)(const uint8_t*) = nullptr;
};

// Loads <dir>/libQ7GUI.so (`dir` absolute) and resolves every export. False
// with a reason in `error` when the file does not load or lacks an export;
// the library stays loaded for the life of the process once it has.
bool loadPanelLibrary(const std::string& dir, PanelLibrary& out, std::string& error);

}  // namespace gp::q7host

#pragma once
// libQ7GUI.so opened with dlopen from <program folder>/q7-gui, its seven C
// exports looked up by name, as the panel host does.
#include <dlfcn.h>

#include <string>

#include "common/paths.h"
#include "panel/q7gui.h"

namespace gp::panel::test {

class PanelLibrary {
public:
    PanelLibrary() : path_(executableFolder() + "/q7-gui/libQ7GUI.so") {
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            error_ = dlerror();
            return;
        }
        bool all = find(show, "ShowQ7GUI") & find(close, "CloseQ7GUI") & find(window, "GetQ7CWnd") &
                   find(initEvent, "InitQ7GUIEvent") & find(initSwitch, "InitQ7Switch") &
                   find(electrical, "Q7TransferElectrical") & find(temperature, "Q7TransferTemperature");
        if (!all) error_ = "missing export";
    }
    // The library stays loaded: its dialog thread and worker belong to the
    // process, as in the host.
    PanelLibrary(const PanelLibrary&) = delete;
    PanelLibrary& operator=(const PanelLibrary&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void* handle() const { return handle_; }

    decltype(&ShowQ7GUI) show = nullptr;
    decltype(&CloseQ7GUI) close = nullptr;
    decltype(&GetQ7CWnd) window = nullptr;
    decltype(&InitQ7GUIEvent) initEvent = nullptr;
    decltype(&InitQ7Switch) initSwitch = nullptr;
    decltype(&Q7TransferElectrical) electrical = nullptr;
    decltype(&Q7TransferTemperature) temperature = nullptr;

private:
    template <class Fn>
    bool find(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(dlsym(handle_, name));
        return fn != nullptr;
    }
    std::string path_;
    std::string error_;
    void* handle_ = nullptr;
};

}  // namespace gp::panel::test

/*
 * Loads the panel's shared object at run time and hands back a table of its entry points, all or
 * nothing. One lookup per export fills a local table, which reaches the caller after the last
 * lookup has succeeded.
 */
#include "panel_host/panel_library.h"

#include <dlfcn.h>

namespace gp::q7host {
namespace {

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& out, std::string& error) {
    // Fn is deduced from the table field passed as `out`, so the field's declared signature must
    // match the export.
    out = reinterpret_cast<Fn>(::dlsym(handle, name));
    if (out == nullptr) error = std::string("missing export ") + name;
    return out != nullptr;
}

}  // namespace

bool loadPanelLibrary(const std::string& dir, PanelLibrary& out, std::string& error) {
    if (dir.empty() || dir.front() != '/') {
        error = "panel folder is not absolute: " + dir;
        return false;
    }
    const std::string path = dir + "/libQ7GUI.so";
    // RTLD_NOW makes an unresolved symbol fail here and not at a first call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    PanelLibrary lib;
    // The chain stops at the first missing export, so `error` names that one.
    const bool all = resolve(handle, "ShowQ7GUI", lib.showQ7GUI, error) &&
                     resolve(handle, "CloseQ7GUI", lib.closeQ7GUI, error) &&
                     resolve(handle, "GetQ7CWnd", lib.getQ7CWnd, error) &&
                     resolve(handle, "InitQ7GUIEvent", lib.initQ7GUIEvent, error) &&
                     resolve(handle, "InitQ7Switch", lib.initQ7Switch, error) &&
                     resolve(handle, "Q7TransferElectrical", lib.q7TransferElectrical, error) &&
                     resolve(handle, "Q7TransferTemperature", lib.q7TransferTemperature, error);
    if (!all) {
        ::dlclose(handle);
        return false;
    }
    out = lib;
    return true;
}

}  // namespace gp::q7host

#pragma once
// The program's own hooks for a window test of one instrument: no serial
// ports listed, no other hardware present, no heartbeat files, no ports
// kept by other windows and no further windows opened.
#include <string>
#include <vector>

#include "app/ui_renderer.h"

namespace gp::test {

inline RendererHooks isolatedHooks() {
    RendererHooks h = RendererHooks::system();
    h.enumeratePorts = [] { return std::vector<std::string>{}; };
    h.usbtmcPresent = h.unitHidPresent = h.fnirsiPresent = {};
    h.q7Presence = {};
    h.otherWindows = {};
    h.refreshHeartbeat = {};
    h.removeHeartbeat = {};
    h.launchWindow = {};
    return h;
}

}  // namespace gp::test

#include "app/window/lost_display.h"

#include <cstdlib>
#include <utility>

#include "common/log.h"

// Last: its macros (Status, None, ...) would rename what comes after.
#include <X11/Xlib.h>

namespace {

std::function<bool()> g_save;

int onConnectionLost(Display*) {
    gp::log::status("X connection lost");
    if (g_save) gp::log::status(g_save() ? "Config saved" : "Config not saved");
    gp::log::closeErrorLog();
    std::_Exit(1);
}

}  // namespace

void watchForLostDisplay() { XSetIOErrorHandler(onConnectionLost); }

void setSaveOnLostDisplay(std::function<bool()> save) { g_save = std::move(save); }

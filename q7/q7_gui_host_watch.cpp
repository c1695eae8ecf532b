// Whether the ready host still takes what we send it. The framebuffer says
// nothing here: a host publishes a frame only when the panel's picture
// changes, and a still screen is a live host.
#include <algorithm>
#include <string>

#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"

namespace gp::q7gui {

void resetHostWatchLocked() {
    g_taken_tick = bridgeTickLocked();
    g_unread_seen = 0;
    g_not_responding = false;
    g_press_sent = false;
}

void watchHostLocked() {
    if (!g_ready || !g_pipe.valid()) return;
    const uint32_t now = bridgeTickLocked();
    // Our own sends only add to it: less than last seen, or nothing, means
    // the host has taken messages since.
    const int unread = std::max(g_pipe.unreadBytes(), 0);
    if (unread == 0 || unread < g_unread_seen) {
        if (g_not_responding)
            logLimited("helper responding again",
                       "[Q7GUI] helper responding again after " + std::to_string(now - g_taken_tick) + " ms");
        g_taken_tick = now;
        g_not_responding = false;
    }
    g_unread_seen = unread;
    const uint32_t silent = now - g_taken_tick;
    if (g_not_responding || silent < hostStartConfig().notRespondingMs) return;
    g_not_responding = true;
    logLimited("helper not responding", "[Q7GUI] helper not responding: " + std::to_string(unread) +
                                            " bytes unread for " + std::to_string(silent) + " ms");
}

bool hostHungLocked() {
    return g_ready && g_not_responding && bridgeTickLocked() - g_taken_tick >= hostStartConfig().hungEndMs;
}

uint32_t unreadForMsLocked() { return g_ready && g_unread_seen > 0 ? bridgeTickLocked() - g_taken_tick : 0; }

bool takesInputLocked() {
    watchHostLocked();
    return g_ready && !g_not_responding && unreadForMsLocked() < hostStartConfig().staleInputMs;
}

}  // namespace gp::q7gui

using namespace gp::q7gui;

bool q7GuiHostResponding() {
    BridgeLock lk;
    watchHostLocked();
    return !(g_ready && g_not_responding);
}

bool q7GuiHostTakesInput() {
    BridgeLock lk;
    return takesInputLocked();
}

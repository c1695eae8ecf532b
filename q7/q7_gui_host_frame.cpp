// The mirrored panel: opening the host's framebuffer and copying frames out.
#include <string>

#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_panel_framebuffer.h"

namespace gp::q7gui {

bool openFramebufferLocked(uint32_t panelWindow, int fd) {
    gp::shm::OpenResult result;
    int err = 0;
    g_fb = gp::shm::Mapping::openSealedReadOnly(fd, gp::q7::kFramebufferSize, result, err);
    if (result == gp::shm::OpenResult::NotFound) {
        logLine("[Q7GUI] framebuffer open failed err=" + std::to_string(err));
        return false;
    }
    if (!g_fb.valid() || !gp::q7::framebufferMagicOk(g_fb.data())) {
        // The reason is worked out before the unmap, while g_fb still tells a failed mapping from
        // one without the magic.
        const char* why = g_fb.valid() ? "no magic" : gp::shm::describe(result);
        g_fb.unmap();
        logLine(std::string("[Q7GUI] framebuffer map failed (") + why + ")");
        return false;
    }
    // Set only once the mapping has passed both checks; after a false, startLocked tears the host
    // down.
    g_ready = true;
    resetHostWatchLocked();
    logLine("[Q7GUI] ShowQ7GUI hwnd=" + std::to_string(panelWindow) + " framebuffer mapped");
    return true;
}

}  // namespace gp::q7gui

using namespace gp::q7gui;

bool q7GuiHostFrame(std::vector<uint8_t>& pixels, int& width, int& height) {
    BridgeLock lk;
    tellEndLocked();
    relayHostOutputLocked();
    if (!g_ready || !g_fb.valid()) return false;
    // Checked before the copy, so the last picture of a host that has gone is not handed out as
    // new.
    if (hostGoneLocked()) {
        hostEndedLocked();
        return false;
    }
    watchHostLocked();
    if (hostHungLocked()) {
        // A hung host is still running, so true makes hostEndedLocked kill its process group as
        // well.
        hostEndedLocked(true);
        return false;
    }
    return gp::q7::copyPanelFrame(g_fb.data(), g_fb_seq_seen, pixels, width, height) == gp::q7::FrameCopy::Copied;
}

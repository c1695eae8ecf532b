#pragma once
// The bridge's shared state and the steps that run with g_mu held. The host
// lifecycle (connecting the host, waiting for its ready message) uses these;
// callers outside q7/ use q7_gui_host.h.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_socket.h"
#include "platform/shared_memory.h"

namespace gp::q7gui {

extern std::mutex g_mu;                 // guards everything below
extern gp::local::MessageSocket g_pipe;  // connected channel to the host
extern std::string g_pipe_name;          // "gaugepost-q7gui-<pid>-<tick>"
extern int g_proc;                       // our child, the host process; 0 = none
extern gp::shm::Mapping g_fb;            // read-only framebuffer view
extern uint32_t g_fb_seq_seen;           // sequence of the last frame handed out
extern bool g_ready;
extern std::vector<uint8_t> g_rx;        // bytes from the host not yet consumed
extern std::deque<std::pair<uint8_t, uint8_t>> g_switch_q;

// Switch requests waiting for the worker; further ones are dropped.
constexpr size_t kSwitchQueueLimit = 16;
// Kernel send buffer of the channel: what a host that stops reading absorbs.
constexpr int kChannelSendBuffer = 65536;

// The channel name for a process id and a millisecond tick (at most 63
// characters), the framebuffer object's name for a channel name, and the
// socket path of a channel name ("" without a private socket folder).
std::string pipeNameFor(unsigned long pid, unsigned long tick);
std::string framebufferNameFor(const std::string& pipeName);
std::string channelPathFor(const std::string& pipeName);

// Appends "[Q7GUI] ..." lines to the shared error log; nothing to the console.
void logLine(const std::string& line);

// With g_mu held: takes the connected channel of a started host as g_pipe,
// with the send buffer a host that stops reading may fill. False when the
// buffer cannot be set (the channel is kept either way).
bool attachHostChannelLocked(gp::local::MessageSocket channel);

// With g_mu held: writes one frame without waiting; a frame that is not
// written whole is dropped, counted and logged at most every 5 s.
void writeFrame(uint8_t type, const void* payload, uint16_t length);
// With g_mu held, after the host's ready message: maps the framebuffer named
// after g_pipe_name read-only, checks it and sets g_ready. `panelWindow` is
// the id the ready message carried.
bool openFramebufferLocked(uint32_t panelWindow);
// With g_mu held: the tear-down behind q7GuiHostStop. A host that has not
// left 400 ms after the close frame is ended (SIGTERM, then SIGKILL).
void killLocked();

// Whether the host has gone: its process ended, or its end of the channel
// closed (it closes it only when it exits).
bool hostGoneLocked();

}  // namespace gp::q7gui

#pragma once
// The bridge's shared state and the steps that run with g_mu held. The host
// lifecycle (connecting the host, waiting for its ready message) uses these;
// callers outside q7/ use q7_gui_host.h.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_socket.h"
#include "platform/shared_memory.h"
#include "q7/q7_pipe_frames.h"

namespace gp::q7gui {

extern std::mutex g_mu;                 // guards everything below
extern gp::local::MessageSocket g_pipe;  // connected channel to the host
extern std::string g_pipe_name;          // "gaugepost-q7gui-<pid>-<tick>"
extern int g_proc;                       // our child, the host process; 0 = none
extern gp::shm::Mapping g_fb;            // read-only framebuffer view
extern uint32_t g_fb_seq_seen;           // sequence of the last frame handed out
extern bool g_ready;
extern uint32_t g_fail_tick;             // tick of the last start failure that holds starts back; 0 = none
extern uint32_t g_hold_back_ms;          // how long that failure holds starts back
extern uint32_t g_ready_tick;            // tick at which the running host became ready
extern uint32_t g_host_ends;             // failed starts and ends of shown hosts in a row
extern uint64_t g_quiet_starts;          // starts held back since the last real try
extern std::vector<uint8_t> g_rx;        // the message from the host being taken
// Switch requests from the host, each with the time of its click (the time
// it was taken when the host's frame carried none).
extern std::deque<gp::q7::SwitchRequest> g_switch_q;
extern std::vector<uint8_t> g_tx;        // whole frames for the host not yet sent
extern int g_host_err;                   // read end of the host's standard error; -1 = none
extern std::string g_host_err_part;      // its last line, not yet ended
extern uint32_t g_taken_tick;            // tick at which the ready host was last seen taking what we sent
extern int g_unread_seen;                // bytes sent to it and not yet taken, as last seen
extern bool g_not_responding;            // it has left what we sent unread too long
extern bool g_press_sent;                // a press went to it and its release has not
extern uint64_t g_clicks_not_taken;      // clicks dropped on their way, since the program started
// A shown host's end whose line waits for its exit status.
struct UntoldEnd {
    bool hung = false;      // ended here, not responding
    uint32_t silentMs = 0;  // for so long
    uint32_t holdBackMs = 0;
};
extern std::optional<UntoldEnd> g_untold_end;

// Places and timings of a host start, the defaults being the product's own.
// Tests replace them (under g_mu) through hostStartConfig().
struct HostStartConfig {
    // Folder of the main program, from which the host program and the panel
    // folder are found (gp::layout); "" = exeDir().
    std::string programFolder;
    int connectTries = 80;
    int connectTryMs = 100;
    int readyDeadlineMs = 8000;
    // How long a tear-down waits for the host after the close frame.
    int exitWaitMs = 400;
    // A failed start, and a host that ends while shown, hold starts back:
    // holdBackMs after the first, twice as long after each further one in a
    // row, at most holdBackMaxMs. A host shown for steadyHostMs starts the
    // row afresh.
    uint32_t holdBackMs = 2000;
    uint32_t holdBackMaxMs = 30000;
    uint32_t steadyHostMs = 30000;
    // A ready host that leaves what we sent it unread this long is not
    // responding (the view marks its picture stale); this long, it is ended.
    uint32_t notRespondingMs = 3000;
    uint32_t hungEndMs = 10000;
    // One that leaves it unread this long is sent no mouse input: a click
    // would reach the panel only once it reads again, as a switch of the
    // meter's output made when nobody asked. Half the age at which the host
    // drops input: what it is sent reaches it fresh, or the view has shown
    // for at least the other half that the panel takes no clicks.
    uint32_t staleInputMs = static_cast<uint32_t>(gp::q7::kStaleInputMs / 2);
    // Millisecond tick for the hold-back; empty = the steady clock.
    std::function<uint32_t()> tickMs;
};
HostStartConfig& hostStartConfig();
// The bridge's millisecond tick (hostStartConfig().tickMs, else the steady
// clock), never 0.
uint32_t bridgeTickLocked();

// Switch requests waiting for the worker; further ones are dropped.
constexpr size_t kSwitchQueueLimit = 16;

// With g_mu held: counts one click that was dropped on its way to the meter
// (the view shows it as not taken).
void clickNotTakenLocked();
// Kernel send buffer of the channel.
constexpr int kChannelSendBuffer = 65536;
// Frame bytes waiting for a host that stops reading, on top of what the
// kernel holds; a frame that would go past it is dropped. Waiting frames go
// out joined, a few KiB per message: each small message would cost the
// socket buffer several hundred bytes of its own.
constexpr size_t kPendingFrameBytes = 65536;
constexpr size_t kMaxMessageBytes = 8192;

// The channel name for a process id and a millisecond tick (at most 63
// characters), and the socket path of a channel name ("" without a private
// socket folder).
std::string pipeNameFor(unsigned long pid, unsigned long tick);
std::string channelPathFor(const std::string& pipeName);

// Folder of the running program ("." when unknown), and the panel folder
// for a main program folder: GAUGEPOST_Q7GUI_DIR (empty counts as unset)
// when it holds libQ7GUI.so, else the first of gp::layout::panelFolders
// (installed, then the build tree's q7-gui/) that does; "".
std::string exeDir();
std::string findQ7GuiDir(const std::string& mainFolder);

// With g_mu held: queues a "[Q7GUI] ..." line for the shared error log
// (nothing goes to the console). The holder of a BridgeLock writes the
// queued lines once it has let go of g_mu, so a slow log file never holds up
// the Q7 worker or the window's frame copy.
void logLine(const std::string& line);

// Holds g_mu for its scope, then writes the lines queued meanwhile.
class BridgeLock {
public:
    BridgeLock();
    ~BridgeLock();
    BridgeLock(const BridgeLock&) = delete;
    BridgeLock& operator=(const BridgeLock&) = delete;

private:
    std::unique_lock<std::mutex> lk_;
};

// With g_mu held: queues a line that a host can make repeat without end
// (its events, switch requests, refused clients). The first line of a kind
// is queued, repeats within a few seconds are counted onto the next one.
void logLimited(const std::string& kind, const std::string& line);
// With g_mu held: takes what the host has written to its standard error (a
// few KiB at most per call) and queues each whole line as a status line
// "[Q7GUI] host: " + the line, rate-limited like logLimited and to a few
// lines per interval in all: to our standard error, where the host's lines
// went before, and to the error log. With
// `toEnd` it reads until the host's end closes, the last unended line too,
// and closes the read end.
void relayHostOutputLocked(bool toEnd = false);

// With g_mu held: forgets what logLimited has seen, so the next line of
// every kind is written (tests start each case afresh with it).
void forgetLimitedLinesLocked();

// With g_mu held: takes the connected channel of a started host as g_pipe,
// with the send buffer a host that stops reading may fill. False when the
// buffer cannot be set (the channel is kept either way).
bool attachHostChannelLocked(gp::local::MessageSocket channel);

// With g_mu held: takes one message from the host, whole or not at all: its
// switch requests are queued and its events logged; a message cut short is
// dropped with a rate-limited line. With `onReady` (the start's wait), frames
// before the ready message are skipped and the ready message goes to it.
void takeHostMessageLocked(const uint8_t* message, size_t size,
                           const std::function<void(uint32_t panelWindow)>& onReady = nullptr);

// With g_mu held: queues one frame behind those waiting and sends what the
// channel takes, never waiting. A frame that does not fit the queue is
// dropped (false), counted and logged at most every 5 s.
bool writeFrame(uint8_t type, const void* payload, uint16_t length);
// With g_mu held: sends waiting frames, in order, as far as the channel
// takes them without waiting; each message holds whole frames only.
void flushFramesLocked();
// With g_mu held, after the host's ready message: maps the framebuffer the
// host handed over with it (`fd`, -1 when none came; it stays the caller's)
// read-only, checks it and sets g_ready. Only an object whose size is sealed
// is taken, so the host cannot shrink it under the view. `panelWindow` is
// the id the ready message carried.
bool openFramebufferLocked(uint32_t panelWindow, int fd);
// With g_mu held: the tear-down behind q7GuiHostStop. A host that has not
// left 400 ms after the close frame is killed; whatever it started in its
// process group ends with it. The host is always reaped.
void killLocked();

// Whether the host has gone: its process ended, or its end of the channel
// closed (it closes it only when it exits).
bool hostGoneLocked();
// The hold-back of the n-th failed start (or end) in a row.
uint32_t holdBackFor(uint32_t row);
// How the host ended once it has exited, waiting up to `waitMs` for that,
// for its lines ("exited with status 3", "killed by signal 9 (SIGKILL)");
// nullopt while it runs. Reaps it (and ends what it left in its group).
std::optional<std::string> reapEndedLocked(int waitMs = 0);
// With g_mu held, once a ready host is found gone (or, `hung`, has not
// responded for hungEndMs and is ended here, its process group with it):
// the connection is no longer ready, the end counts as a failed start (the
// hold-back growing while hosts keep ending), and a line gives the host's
// exit status or signal, rate-limited per cause, once it has exited: a
// host that closed its channel may not have yet (see tellEndLocked).
void hostEndedLocked(bool hung = false);
// With g_mu held: writes the line of an end not yet told once the host has
// exited, reaping it; checked without waiting on each display frame. With
// `final` (a new start or a tear-down ends it) it waits for the exit as
// a tear-down does, and a host that has not exited even so is told as one
// that "closed its channel".
void tellEndLocked(bool final = false);

// ---- whether the ready host responds ----
// A ready host takes each message as it comes, also while its picture does
// not change (a still screen publishes no frame) and while it rests (it then
// waits on the channel alone). What it has not taken yet is what the kernel
// still holds of our messages: while that stays above 0 and does not shrink
// for notRespondingMs, the host does not serve its channel (stopped, or its
// one thread caught in the panel library).

// With g_mu held: starts watching a host that has just become ready.
void resetHostWatchLocked();
// With g_mu held: looks at what the host has left unread, marking it not
// responding (or responding again) with a line.
void watchHostLocked();
// With g_mu held: whether the host has not responded for hungEndMs.
bool hostHungLocked();
// With g_mu held, after watchHostLocked: how long the ready host has left
// bytes we sent it unread without taking any; 0 when it has taken all.
uint32_t unreadForMsLocked();
// With g_mu held: whether the ready host is sent mouse input (it has not
// left what it was sent unread for staleInputMs).
bool takesInputLocked();

}  // namespace gp::q7gui

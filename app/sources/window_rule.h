#pragma once
// Which serial ports and instruments are this window's, what OPEN METER lists
// for them and which notes it shows: one pure function over one picture of
// the other windows (their heartbeats, rebuilt every pass, with the free
// meters the probing ones found), the port list and this window's own state. The supervision, the probe, the reconnect paths
// and the control column take every such decision from it and add no
// exclusions of their own.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "instances/instance_discovery.h"

// A finding older than this may no longer be true (the meter behind an
// adapter that stays plugged in may have been swapped): its port is asked
// again.
constexpr int64_t kFindingTrustNs = 30'000'000'000;
// An OPEN METER entry that started a window shows as opening until that
// window has the instrument, or this long at most.
constexpr int64_t kOpeningForNs = 90'000'000'000;

// What this window last found on a port and when (steady clock, ns): the
// instrument's id (an IDN line, a Riden id or the id its worker read; empty
// for a family the probe knows only by name) and its short name.
struct PortFinding {
    std::string deviceId;
    std::string name;
    int64_t at = 0;
};

enum class WindowKind {
    Automatic,  // no port, no device id: takes what no other window has or waits for
    NamedPort,  // --port and no device id: takes what answers there, unless another window keeps it
    Bound,      // --bind-device: takes its instrument only, wherever it is
    Transport,  // a forced non-serial transport: no serial instrument
};

struct WindowPicture {
    int64_t now = 0;
    // The other running windows, from their heartbeats only.
    std::vector<gp::OtherWindow> others;
    // The serial ports present now, in list order.
    std::vector<std::string> ports;
    // This window's findings by port (its probe passes and its worker).
    std::map<std::string, PortFinding> found;
    WindowKind kind = WindowKind::Automatic;
    // Bound: its bind id. Automatic: the instrument it had by itself and
    // waits for (empty when it had none).
    std::string wants;
    // A bound window's port found by its family's name (a family whose id
    // the probe cannot read): an instrument of that family there is its own.
    std::string familyPort;
    // The serial port this window has open and the instrument identified
    // there ("" while none is); whether it has taken that one in.
    std::string openPort, openId;
    bool hasInstrument = false;
    // The windows this window's OPEN METER started: their launch arguments,
    // the port and instrument of the entry, the id the window was given and
    // when. One for an instrument on no serial port has it once it is up.
    struct Opening {
        std::string args, port, deviceId;
        int windowId = 0;
        int64_t at = 0;
    };
    std::vector<Opening> opening;
};

// A serial instrument's OPEN METER entry, one per port, in port order.
struct MeterRow {
    enum class State {
        Free,         // opens a window bound to it and its port
        Opening,      // this window started that window, which has not got it yet
        OtherWindow,  // another window has it
    };
    std::string port;
    std::string text;  // what the entry says; the control column gives it its id
    State state = State::Free;
    std::string launchArgs;  // Free: the new window's options
};

// Whether the instrument `id` on `port` is this window's, else the window it
// is kept for (-1: no other window keeps it, it is only not this window's).
struct InstrumentVerdict {
    bool takes = true;
    int keptFor = -1;
};

struct WindowDecisions {
    // The verdict on the instrument identified on the open port.
    InstrumentVerdict open;
    // Ports this window neither opens nor probes now.
    std::set<std::string> leftAlone;
    // Ports whose finding is dropped now, so that they are asked again: the
    // finding is old, false of the picture, or its port has gone.
    std::set<std::string> askAgain;
    std::vector<MeterRow> rows;
    // Why this window left the instruments it found and does not take.
    std::vector<std::string> notes;
    // Launch arguments of the entries still opening.
    std::set<std::string> opening;
    // The free meters this window found itself and offers, which its
    // heartbeat tells the others: a window that does not probe offers them
    // too. What it offers from the others' heartbeats is not passed on.
    std::vector<gp::FoundMeter> freeMeters;
};

WindowDecisions decideWindows(const WindowPicture& picture);

// The verdict alone, for an instrument identified on `port`.
InstrumentVerdict instrumentVerdict(const WindowPicture& picture, const std::string& id, const std::string& port);

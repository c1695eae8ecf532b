#pragma once
// Which windows of this program run, with which ids, and the id for a new one.
#include <set>
#include <string>
#include <vector>

namespace gp {

// The instance ids on the argument vectors of the running processes of the
// program at `exePath`. A process without "--instance" counts as id 0; one
// whose arguments cannot be read is left out.
std::set<int> runningInstanceIds(const std::string& exePath);
// One more than the largest id saved, running, in a live heartbeat file or
// claimed (instances/instance_claim.h), and at least 100; when
// kMaxInstanceId itself is taken, the lowest free id from 100 on.
int nextUnusedInstanceId();
// What another running window (another process of this program with our
// profile folder) keeps: from its argument vector, readable from its first
// instant, and from its live heartbeat file.
struct OtherWindow {
    int id = 0;
    unsigned pid = 0;
    // The port it was named with no instrument (its --port without
    // --bind-device or a transport, or the heartbeat's seventh line); a
    // bound window names none.
    std::string namedPort;
    std::string openPort;   // the serial port it has open now (heartbeat)
    // The instruments it is bound to (--bind-device) or has or waits for
    // (heartbeat); each may be empty.
    std::string boundId, heartbeatId;
    // The instrument it has taken in on its open port (heartbeat); empty
    // while it has none there.
    std::string heldId;
    // Its heartbeat is written: the window is up.
    bool live = false;
};
// The running windows of the program at `exePath` other than this process:
// those of the process table (by the id on their argument vector), then
// those of live heartbeat files the table did not show.
std::vector<OtherWindow> otherRunningWindows(const std::string& exePath);
// The serial ports a window leaves alone for the `others`: those another
// running window has open now and, for an automatic window (no --port, no
// device id), those another running window was started on with --port and
// no device id, while it runs.
std::vector<std::string> portsKeptForOtherWindows(const std::vector<OtherWindow>& others, bool automatic);
// An instrument another running window is bound to or waits for, and that
// window.
struct KeptDevice {
    std::string deviceId;
    int windowId = 0;
    unsigned pid = 0;
};
std::vector<KeptDevice> deviceIdsKeptForOtherWindows(const std::vector<OtherWindow>& others);

}  // namespace gp

#pragma once
// Which windows of this program run, with which ids, and the id for a new one.
#include <set>
#include <string>
#include <vector>

#include "instances/runtime_heartbeat.h"

namespace gp {

// The instance ids on the argument vectors of the running processes of the
// program at `exePath`. A process without "--instance" counts as id 0; one
// whose arguments cannot be read is left out.
std::set<int> runningInstanceIds(const std::string& exePath);
// One more than the largest id saved, running, in a live heartbeat file or
// claimed (instances/instance_claim.h), and at least 100; when
// kMaxInstanceId itself is taken, the lowest free id from 100 on.
int nextUnusedInstanceId();
// Another running window as its live heartbeat file tells it (the one
// source that names another window): the id it runs as (the file's name),
// its process, the port it has open, the port it was started on with no
// instrument, the instrument it has or waits for and the one it has taken in.
// Every window writes its file before it opens anything (main), so a window
// is in the picture from its start.
struct OtherWindow {
    int id = 0;
    unsigned pid = 0;
    // The port it was named with no instrument (the heartbeat's seventh
    // line); a bound window names none.
    std::string namedPort;
    std::string openPort;  // the serial port it has open now
    // The instrument it has or waits for (the fifth line); may be empty.
    std::string wantsId;
    // The instrument it has taken in on its open port (the eighth line);
    // empty while it has none there.
    std::string heldId;
    // The free meters it found itself (the ninth line): a window that does
    // not probe offers them.
    std::vector<FoundMeter> freeMeters;
};
// The running windows of the program at `exePath` other than this process,
// from their live heartbeat files, by id.
std::vector<OtherWindow> otherRunningWindows(const std::string& exePath);

}  // namespace gp

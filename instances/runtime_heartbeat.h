#pragma once
// The runtime heartbeat registry: every live window keeps a small file with
// its process id, port and transports, named after its instance id, so other
// windows see it without asking for command lines.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "instances/launch_spec.h"

namespace gp {

constexpr std::chrono::seconds kHeartbeatRewriteAge{60};

// A serial instrument a window found on a port it does not hold and offers
// in its OPEN METER as free: its id (empty for a family known by name only),
// its short name, and when its port last answered (the steady clock's ns,
// which every process of the machine shares; 0 when unknown).
struct FoundMeter {
    std::string port, deviceId, name;
    int64_t at = 0;
    bool operator==(const FoundMeter&) const = default;
};

// "<profile>/.gaugepost-runtime", or "" without a profile folder.
std::string runtimeHeartbeatDir();
// "<folder>/instance-<id>.txt", or "" without a profile folder.
std::string runtimeHeartbeatPath(int id);
// The instance id a heartbeat file name stands for, or nullopt when the name
// does not follow "instance-<id>.txt" with an id of 0 to kMaxInstanceId.
std::optional<int> heartbeatIdFromFileName(std::string_view name);

// Keeps the heartbeat file of `id` (created 0600 in a 0700 folder): written
// whole when its content changes, and otherwise only once it is
// kHeartbeatRewriteAge old. A failure is logged once per process; the window
// is then still found by its instance claim, but the other windows do not
// see what it has or waits for.
// A forced UNI-T transport adds a fifth flag to the flags line, which
// readers of four flags pass over.
// A fifth line, written only when `bindDeviceId` is not empty, holds the
// device id of the instrument the window has or waits for.
// A sixth line, written only when `openPort` is not empty (the fifth then
// written even when empty), names the serial port the window has open now,
// whatever answers there; readers of five lines pass over it.
// A seventh line, written only when `namedPort` is not empty (the fifth and
// sixth then written even when empty), names the port the window was
// started on with no device id and no transport (its --port, or the
// primary's saved one), which automatic windows leave alone; a bound window
// writes none. Readers of six lines pass over it.
// An eighth line, written only when `heldDeviceId` is not empty (the fifth
// to seventh then written even when empty), names the instrument the window
// has taken in on its open port, which every other window's OPEN METER shows
// as that window's; readers of seven lines pass over it.
// A ninth line, written only when `freeMeters` is not empty (the fifth to
// eighth then written even when empty), lists the free meters the window
// found itself, port, id and name of each, all separated by TABs, so that
// windows which do not probe offer them too; readers of eight lines pass
// over it. A tenth line, written with the ninth, holds when the port of each
// of them last answered, in the same order, separated by TABs; readers of
// nine lines pass over it.
void refreshInstanceRuntimeHeartbeat(int id, unsigned pid, const std::string& port, bool ble, bool fnirsi,
                                     bool q7, bool siglent, bool unit = false, const std::string& bindDeviceId = {},
                                     const std::string& openPort = {}, const std::string& namedPort = {},
                                     const std::string& heldDeviceId = {},
                                     const std::vector<FoundMeter>& freeMeters = {});
void removeInstanceRuntimeHeartbeatFile(int id);

// Reads one heartbeat file of instance `id` and tests that its process runs
// the program at `exePath`. On success fills `spec` and returns true;
// otherwise `spec` is left as it was.
bool parseHeartbeatFile(const std::string& path, int id, const std::string& exePath, LaunchSpec& spec);

struct LiveHeartbeat {
    int id = 0;
    unsigned pid = 0;
    LaunchSpec spec;
    std::string openPort;   // the serial port it has open; "" when none
    std::string namedPort;  // the port it was started on; "" when none
    std::string heldId;     // the instrument it has on its open port; "" when none
    std::vector<FoundMeter> freeMeters;  // the free meters it found; none when it probes nothing
};
// The content of a heartbeat file of instance `id`, without the liveness
// test; nullopt unless it has the "v1" line, a process id and two more lines.
std::optional<LiveHeartbeat> parseHeartbeatText(const std::string& text, int id);
// Every live heartbeat file of the folder, in directory order.
std::vector<LiveHeartbeat> liveRuntimeHeartbeats(const std::string& exePath);
// Adds the id of every live heartbeat file to `ids`.
void mergeRunningIdsFromRuntimeHeartbeat(std::set<int>& ids, const std::string& exePath);

}  // namespace gp

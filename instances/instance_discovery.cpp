#include "instances/instance_discovery.h"

#include <algorithm>
#include <unistd.h>
#include <map>
#include <vector>

#include "instances/instance_claim.h"
#include "instances/launch_spec.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "platform/process_table.h"

namespace gp {

std::set<int> runningInstanceIds(const std::string& exePath) {
    std::map<int, LaunchSpec> specs;
    for (const proc::ProcessImage& p : proc::processesOf(exePath)) {
        if (p.argv.empty()) continue;
        LaunchSpec spec = specFromArgv(p.argv);
        const int id = spec.instanceId;
        mergeSpecPreferRicher(specs, id, std::move(spec));
    }
    std::set<int> ids;
    for (const auto& entry : specs) ids.insert(entry.first);
    return ids;
}

std::vector<OtherWindow> otherRunningWindows(const std::string& exe) {
    std::vector<OtherWindow> out;
    if (exe.empty()) return out;
    const unsigned self = static_cast<unsigned>(::getpid());
    // Windows whose argument vector binds them to an instrument or a
    // transport: they keep no port, whatever their heartbeat says.
    std::set<unsigned> portless;
    for (const proc::ProcessImage& p : proc::processesOf(exe)) {
        if (p.pid == self || p.argv.empty()) continue;
        const LaunchSpec spec = specFromArgv(p.argv);
        // Only a window named a port and no instrument keeps it: a bound
        // window's --port is where it looks first.
        const bool named = spec.bindDeviceId.empty() && !spec.ble && !spec.fnirsi && !spec.q7 && !spec.siglent &&
                           !spec.unit;
        if (!named) portless.insert(p.pid);
        out.push_back({spec.instanceId, p.pid, named ? spec.port : std::string(), {}, spec.bindDeviceId, {}});
    }
    for (LiveHeartbeat& hb : liveRuntimeHeartbeats(exe)) {
        if (hb.pid == self) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const OtherWindow& w) { return w.pid == hb.pid; });
        if (it == out.end()) it = out.insert(out.end(), OtherWindow{hb.id, hb.pid, {}, {}, {}, {}});
        it->openPort = std::move(hb.openPort);
        if (it->namedPort.empty() && !portless.count(hb.pid)) it->namedPort = std::move(hb.namedPort);
        it->heartbeatId = std::move(hb.spec.bindDeviceId);
        it->heldId = std::move(hb.heldId);
        it->live = true;
    }
    return out;
}

std::vector<std::string> portsKeptForOtherWindows(const std::vector<OtherWindow>& others, bool automatic) {
    std::vector<std::string> ports;
    for (const OtherWindow& w : others) {
        if (!w.openPort.empty()) ports.push_back(w.openPort);
        if (automatic && !w.namedPort.empty()) ports.push_back(w.namedPort);
    }
    return ports;
}

std::vector<KeptDevice> deviceIdsKeptForOtherWindows(const std::vector<OtherWindow>& others) {
    std::vector<KeptDevice> kept;
    for (const OtherWindow& w : others) {
        for (const std::string* id : {&w.boundId, &w.heartbeatId})
            if (!id->empty()) kept.push_back({*id, w.id, w.pid});
    }
    return kept;
}


int nextUnusedInstanceId() {
    std::set<int> seen;
    std::vector<SnapshotDataRow> rows;
    if (parseSnapshotFileDataRows(startupInstancesPath(), rows))
        for (const SnapshotDataRow& row : rows) seen.insert(row.instanceId);
    const std::string exe = proc::ownExecutable();
    if (!exe.empty()) {
        std::set<int> ids = runningInstanceIds(exe);
        mergeRunningIdsFromRuntimeHeartbeat(ids, exe);
        seen.insert(ids.begin(), ids.end());
    }
    // A window that has claimed its id may not show it anywhere else yet.
    const std::set<int> claimed = claimedInstanceIds();
    seen.insert(claimed.begin(), claimed.end());
    // Every id read is held within +-kMaxInstanceId.
    const int highest = seen.empty() ? 99 : std::max(99, *seen.rbegin());
    if (highest < kMaxInstanceId) return highest + 1;
    // The top id is taken: the lowest free one from 100 on.
    int id = 100;
    while (id < kMaxInstanceId && seen.count(id)) ++id;
    return id;
}

}  // namespace gp

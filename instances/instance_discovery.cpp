#include "instances/instance_discovery.h"

#include <algorithm>
#include <unistd.h>
#include <map>
#include <vector>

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

std::vector<RunningWindow> otherRunningWindows(const std::string& exePath) {
    std::vector<RunningWindow> out;
    const unsigned self = static_cast<unsigned>(::getpid());
    for (const proc::ProcessImage& p : proc::processesOf(exePath))
        if (p.pid != self && !p.argv.empty()) out.push_back({specFromArgv(p.argv).instanceId, p.pid});
    for (const LiveHeartbeat& hb : liveRuntimeHeartbeats(exePath)) {
        const bool seen =
            std::any_of(out.begin(), out.end(), [&](const RunningWindow& w) { return w.pid == hb.pid; });
        if (hb.pid != self && !seen) out.push_back({hb.id, hb.pid});
    }
    return out;
}

namespace {

// The live heartbeats of the running windows of our own program but `selfId`
// and this process.
std::vector<LiveHeartbeat> otherWindowHeartbeats(int selfId) {
    std::vector<LiveHeartbeat> out;
    const std::string exe = proc::ownExecutable();
    if (exe.empty()) return out;
    const unsigned self = static_cast<unsigned>(::getpid());
    for (LiveHeartbeat& hb : liveRuntimeHeartbeats(exe))
        if (hb.id != selfId && hb.pid != self) out.push_back(std::move(hb));
    return out;
}

}  // namespace

std::vector<std::string> portsKeptForOtherWindows(int selfId) {
    std::vector<std::string> ports = snapshotReservedSerialPorts(selfId);
    for (const LiveHeartbeat& hb : otherWindowHeartbeats(selfId)) {
        for (const std::string* p : {&hb.spec.port, &hb.openPort})
            if (!p->empty()) ports.push_back(*p);
    }
    return ports;
}

std::vector<std::string> deviceIdsKeptForOtherWindows(int selfId) {
    std::vector<std::string> ids;
    std::vector<SnapshotDataRow> rows;
    if (parseSnapshotFileDataRows(startupInstancesPath(), rows)) {
        for (const SnapshotDataRow& row : rows) {
            if (row.instanceId == selfId) continue;
            std::string id = savedRowDeviceId(row, specFromSavedOptionText(row.args));
            if (!id.empty()) ids.push_back(std::move(id));
        }
    }
    for (LiveHeartbeat& hb : otherWindowHeartbeats(selfId))
        if (!hb.spec.bindDeviceId.empty()) ids.push_back(std::move(hb.spec.bindDeviceId));
    return ids;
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
    // Every id read is held within +-kMaxInstanceId.
    const int highest = seen.empty() ? 99 : std::max(99, *seen.rbegin());
    if (highest < kMaxInstanceId) return highest + 1;
    // The top id is taken: the lowest free one from 100 on.
    int id = 100;
    while (id < kMaxInstanceId && seen.count(id)) ++id;
    return id;
}

}  // namespace gp

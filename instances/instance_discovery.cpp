/*
 * Gathers which windows of the program run and picks an id for a new one. Argument vectors from
 * the process table and live heartbeat files tell about running windows. nextUnusedInstanceId
 * joins both with the saved rows and the claims into one set and looks for an id above its
 * largest. The id it returns is not reserved: two callers may get the same one until one of them
 * claims it.
 */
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
        // Copied out first, because the call below moves the spec away.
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
    for (LiveHeartbeat& hb : liveRuntimeHeartbeats(exe)) {
        if (hb.pid == self) continue;
        out.push_back({hb.id, hb.pid, std::move(hb.namedPort), std::move(hb.openPort),
                       std::move(hb.spec.bindDeviceId), std::move(hb.heldId), std::move(hb.freeMeters)});
    }
    std::sort(out.begin(), out.end(), [](const OtherWindow& a, const OtherWindow& b) { return a.id < b.id; });
    return out;
}

int nextUnusedInstanceId() {
    std::set<int> seen;
    std::vector<SnapshotDataRow> rows;
    // A saved file that does not parse adds no ids; the other sources still count.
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
    // With ids 0 and 3 seen, the floor of 99 gives 100; with 0 and 120 seen the result is 121.
    if (highest < kMaxInstanceId) return highest + 1;
    // The top id is taken: the lowest free one from 100 on.
    int id = 100;
    while (id < kMaxInstanceId && seen.count(id)) ++id;
    return id;
}

}  // namespace gp

#include "instances/instance_discovery.h"

#include <algorithm>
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

int nextUnusedInstanceId() {
    int highest = 99;
    auto raise = [&highest](int id) {
        if (id <= kMaxInstanceId) highest = std::max(highest, id);
    };
    std::vector<SnapshotDataRow> rows;
    if (parseSnapshotFileDataRows(startupInstancesPath(), rows))
        for (const SnapshotDataRow& row : rows) raise(row.instanceId);

    const std::string exe = proc::ownExecutable();
    if (!exe.empty()) {
        std::set<int> ids = runningInstanceIds(exe);
        mergeRunningIdsFromRuntimeHeartbeat(ids, exe);
        for (int id : ids) raise(id);
    }
    // Every id read is bounded, so this stays within int.
    return highest + 1;
}

}  // namespace gp

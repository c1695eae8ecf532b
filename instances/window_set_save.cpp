#include "instances/window_set_save.h"

#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "common/user_file.h"
#include "common/log.h"
#include "instances/launch_spec.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "platform/process_table.h"

namespace gp {
namespace {

// The spec of one running window: its live heartbeat file completed from its
// arguments, or its arguments alone.
LaunchSpec windowSpec(const proc::ProcessImage& process, const std::vector<LiveHeartbeat>& heartbeats,
                      bool& fromHeartbeat) {
    const LaunchSpec args = specFromArgv(process.argv);
    const LiveHeartbeat* chosen = nullptr;
    for (const LiveHeartbeat& hb : heartbeats) {
        if (hb.pid != process.pid) continue;
        if (!chosen) chosen = &hb;
        // A window that also wrote files under other ids (an id it held
        // before) is known by the id on its arguments.
        if (args.instanceId != 0 && hb.id == args.instanceId) {
            chosen = &hb;
            break;
        }
    }
    if (!chosen) return args;
    fromHeartbeat = true;
    LaunchSpec spec = chosen->spec;
    if (args.instanceId != 0) spec.instanceId = args.instanceId;
    spec.ble = spec.ble || args.ble;
    spec.fnirsi = spec.fnirsi || args.fnirsi;
    spec.q7 = spec.q7 || args.q7;
    spec.siglent = spec.siglent || args.siglent;
    spec.unit = spec.unit || args.unit;
    if (spec.port.empty()) spec.port = args.port;
    if (spec.bindDeviceId.empty()) spec.bindDeviceId = args.bindDeviceId;
    return spec;
}

}  // namespace

bool saveRunningInstancesSnapshot(int selfId, const std::string& selfPort, bool ble, bool fnirsi, bool q7,
                                  bool siglent, const std::string* selfBindDeviceId, std::string& message,
                                  bool unit) {
    const std::string program = proc::ownExecutable();
    if (program.empty()) {
        message = "Could not resolve executable path";
        return false;
    }

    std::map<int, LaunchSpec> windows;
    // Windows whose own report (a live heartbeat file, or the caller's
    // options) gives their port: an empty one means they have none.
    std::set<int> reported{selfId};
    const std::vector<LiveHeartbeat> heartbeats = liveRuntimeHeartbeats(program);
    for (const proc::ProcessImage& process : proc::processesOf(program)) {
        bool fromHeartbeat = false;
        LaunchSpec spec = windowSpec(process, heartbeats, fromHeartbeat);
        if (fromHeartbeat) reported.insert(spec.instanceId);
        // The bind id is the window's own report (its heartbeat's device id or
        // its --bind-device), never a config file's, which may be left from
        // an earlier start.
        const int id = spec.instanceId;
        mergeSpecPreferRicher(windows, id, std::move(spec));
    }

    LaunchSpec self;
    self.instanceId = selfId;
    if (isAcceptablePort(selfPort)) self.port = selfPort;
    self.ble = ble;
    self.fnirsi = fnirsi;
    self.q7 = q7;
    self.siglent = siglent;
    self.unit = unit;
    self.bindDeviceId = selfBindDeviceId ? *selfBindDeviceId
                                         : readBindDeviceIdFromConfig(gaugepostConfigPathForInstance(selfId));
    // The calling window's own options are what it has now: they replace
    // whatever its process listing gave.
    windows[selfId] = std::move(self);

    // A window known only by its arguments keeps its old saved port.
    for (const auto& [id, port] : snapshotPortsByInstanceId()) {
        auto it = windows.find(id);
        if (it != windows.end() && it->second.port.empty() && !reported.count(id)) it->second.port = port;
    }

    const std::string path = startupInstancesPath();
    const std::string text = formatWindowSetFile(windows, static_cast<long long>(std::time(nullptr)));
    if (path.empty() || !writeUserFile(path, text)) {
        message = "Could not write " + path;
        return false;
    }
    log::console("Saved window set to " + path + " (" + std::to_string(windows.size()) + " windows)");
    return true;
}

}  // namespace gp

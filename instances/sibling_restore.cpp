#include "instances/sibling_restore.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "common/user_file.h"
#include "instances/instance_claim.h"
#include "instances/instance_discovery.h"
#include "instances/launch_spec.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "platform/process.h"
#include "platform/process_table.h"

namespace gp {
namespace {

constexpr std::chrono::milliseconds kPauseAfterStart{450};

// [program, "--instance", id, then the options the row holds, rebuilt from
// what it reads as]: every saved value is one word of its own, so device text
// never becomes an option, and a hand-edited row can neither start a second
// primary window nor pass a word the program does not know.
std::vector<std::string> siblingArgv(const std::string& program, const SnapshotDataRow& row) {
    std::vector<std::string> argv{program, "--instance", std::to_string(row.instanceId)};
    const LaunchSpec saved = specFromSavedOptionText(row.args);
    const std::string bind = savedRowDeviceId(row, saved);
    if (!bind.empty()) argv.insert(argv.end(), {"--bind-device", bind});
    if (!saved.port.empty()) argv.insert(argv.end(), {"--port", saved.port});
    if (saved.ble) argv.push_back("--ble");
    if (saved.fnirsi) argv.push_back("--fnirsi");
    if (saved.q7) argv.push_back("--q7");
    if (saved.siglent) argv.push_back("--siglent");
    if (saved.unit) argv.push_back("--unit");
    return argv;
}

// One line for the rows a restore leaves out: how many, and the first and
// last of their ids.
void logLeftOut(const std::vector<int>& ids, int limit) {
    if (ids.empty()) return;
    std::string line = "restoreSibling left out " + std::to_string(ids.size()) + " saved window" +
                       (ids.size() == 1 ? "" : "s") + " past the limit of " + std::to_string(limit) +
                       " (restore_window_limit): instance " + std::to_string(ids.front());
    if (ids.size() > 1) line += (ids.size() == 2 ? " and " : " to ") + std::to_string(ids.back());
    log::status(line);
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int restoreWindowLimit(std::string_view configText) {
    std::optional<int> limit;
    size_t pos = 0;
    while (pos < configText.size()) {
        size_t end = configText.find('\n', pos);
        if (end == std::string_view::npos) end = configText.size();
        const std::string_view line = configText.substr(pos, end - pos);
        pos = end + 1;
        constexpr std::string_view kKey = "restore_window_limit=";
        if (!line.starts_with(kKey)) continue;
        std::string_view value = line.substr(kKey.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        if (!value.empty() && value.front() == '+') value.remove_prefix(1);
        long long n = 0;
        const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec == std::errc::result_out_of_range && !value.starts_with('-')) limit = kMaxRestoreWindowLimit;
        else if (ec != std::errc() || n < 0) limit = std::nullopt;
        else limit = static_cast<int>(std::min<long long>(n, kMaxRestoreWindowLimit));
    }
    return limit.value_or(kDefaultRestoreWindowLimit);
}

void restoreSiblingInstances(const std::string& program,
                             const std::function<void(std::chrono::milliseconds)>& pause, int limit) {
    if (program.empty()) return;
    std::vector<SnapshotDataRow> rows;
    if (!parseSnapshotFileDataRows(startupInstancesPath(), rows) || rows.empty()) return;

    std::set<int> running = runningInstanceIds(program);
    mergeRunningIdsFromRuntimeHeartbeat(running, program);
    // A window that runs holds its id from its first instant; one that is
    // ending lets its id go, which the window started for it then takes.
    for (int id : claimedInstanceIds())
        if (!instanceClaimEnding(id)) running.insert(id);

    std::vector<SnapshotDataRow> siblings;
    for (SnapshotDataRow& row : rows)
        if (row.instanceId > 0) siblings.push_back(std::move(row));
    std::stable_sort(siblings.begin(), siblings.end(),
                     [](const SnapshotDataRow& a, const SnapshotDataRow& b) { return a.instanceId < b.instanceId; });

    proc::SpawnOptions options;
    options.workingFolder = folderOf(program);
    // Like a window started without a console: its lines reach the error log.
    options.silenceOutput = true;
    int tried = 0;
    std::vector<int> leftOut;
    for (const SnapshotDataRow& sibling : siblings) {
        if (running.count(sibling.instanceId)) continue;
        if (tried >= limit) {
            leftOut.push_back(sibling.instanceId);
            continue;
        }
        ++tried;
        proc::Spawned child = proc::spawnDetached(siblingArgv(program, sibling), options);
        if (child) {
            running.insert(sibling.instanceId);
            log::status("restoreSibling launched instance " + std::to_string(sibling.instanceId));
        } else {
            log::status("restoreSibling posix_spawn failed err=" + std::to_string(child.error) + " (" +
                        std::strerror(child.error) + ")");
        }
        pause(kPauseAfterStart);
    }
    logLeftOut(leftOut, limit);
}

void restoreSiblingInstancesFromSnapshot() {
    const UserFileRead config = readSettingsFileChecked(profilePath(".gaugepost.conf"));
    restoreSiblingInstances(
        proc::ownExecutable(), [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); },
        restoreWindowLimit(config.state == UserFileState::Read ? config.text : std::string()));
}

}  // namespace gp

#pragma once
// The saved window set: one text file per user listing the windows to reopen
// at the next start, and the two readers of per-window configuration files
// that saving needs.
#include <map>
#include <string>
#include <vector>

#include "instances/launch_spec.h"

namespace gp {

// One data row as read.
struct SnapshotDataRow {
    int instanceId = 0;
    std::string bindDeviceId;  // "" when the row names no device
    std::string args;          // the window's saved option text

    bool operator==(const SnapshotDataRow&) const = default;
};

// "<profile>/.gaugepost-startup-instances", or "" without a profile folder.
std::string startupInstancesPath();
// Clears `rows` and fills them in file order. False only when the file cannot
// be read; malformed lines are skipped.
bool parseSnapshotFileDataRows(const std::string& path, std::vector<SnapshotDataRow>& rows);
// The data rows of a window set file's content, in order.
std::vector<SnapshotDataRow> parseSnapshotText(const std::string& text);
// The spec held by a row's option text: the suffix cut, then the token walk,
// which reads every saved form (quoted and unquoted ports, v1 and v2 rows)
// and finds an option only as a whole token outside a quoted value.
LaunchSpec specFromSavedOptionText(const std::string& args);
// The device a row names: its device column, else the --bind-device of its
// option text (`saved`, as read by specFromSavedOptionText).
std::string savedRowDeviceId(const SnapshotDataRow& row, const LaunchSpec& saved);
// The options of the first saved row of instance 0; all empty when none.
PrimaryLaunchFromSnapshot loadPrimaryLaunchFromSnapshot();
// The saved port of every saved window that has one (a later row wins).
std::map<int, std::string> snapshotPortsByInstanceId();

// The whole file for `windows` in the current format: two comment lines (the
// second with `savedAt`, seconds since 1970), "v3", then one row per window in
// ascending id order. Line ends are LF. A bind device id that would not read
// back as the same single value (a leading '-' or '"', "_", an outer blank) is
// written in double quotes, with '"' and '\' escaped by a backslash.
std::string formatWindowSetFile(const std::map<int, LaunchSpec>& windows, long long savedAt);

// The configuration file window `id` starts with: "<profile>/.gaugepost.conf"
// for 0, "<profile>/.gaugepost-<id>.conf" otherwise; "" without a profile.
std::string gaugepostConfigPathForInstance(int id);
// The value of the first "bind_device_id=" line, trimmed; "" when none.
std::string readBindDeviceIdFromConfig(const std::string& path);

}  // namespace gp

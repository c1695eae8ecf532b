#include "instances/window_set_file.h"

#include "common/paths.h"
#include "common/user_file.h"
#include "instances/text_file.h"

namespace gp {
namespace {

constexpr size_t kMaxWindowSetBytes = 1u << 20;
constexpr size_t kMaxConfigBytes = 4u << 20;

bool noDevice(const std::string& bind) { return bind == "-" || bind == "_"; }

// A bind field that would not read back as itself unquoted: one that reads as
// option text or as no device, or that the reader's trim would change.
bool bindNeedsQuotes(const std::string& bind) {
    return bind[0] == '-' || bind[0] == '"' || noDevice(bind) || bind.front() == ' ' || bind.back() == ' ';
}

std::string quotedBind(const std::string& bind) {
    std::string out = "\"";
    for (char c : bind) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// A quoted bind field at the start of `rest`, and the option text after it;
// false when `rest` holds no closed quote followed by the end or a TAB.
bool readQuotedBind(const std::string& rest, SnapshotDataRow& row) {
    std::string bind;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) {
            bind += rest[++i];
        } else if (rest[i] == '"') {
            if (i + 1 < rest.size() && rest[i + 1] != '\t') return false;
            row.bindDeviceId = std::move(bind);
            row.args = i + 1 < rest.size() ? trimStr(rest.substr(i + 2)) : std::string();
            return true;
        } else {
            bind += rest[i];
        }
    }
    return false;
}

}  // namespace

std::string startupInstancesPath() { return profilePath(".gaugepost-startup-instances"); }

bool parseSnapshotFileDataRows(const std::string& path, std::vector<SnapshotDataRow>& rows) {
    rows.clear();
    std::optional<std::string> text = readUserFile(path, kMaxWindowSetBytes);
    if (!text) return false;
    rows = parseSnapshotText(*text);
    return true;
}

std::vector<SnapshotDataRow> parseSnapshotText(const std::string& text) {
    std::vector<SnapshotDataRow> rows;
    bool versionSeen = false;
    bool threeFields = false;
    for (const std::string& raw : splitLines(text)) {
        const std::string line = trimStr(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line == "v1" || line == "v2" || line == "v3") {
            versionSeen = true;
            threeFields = line == "v3";
            continue;
        }
        size_t tab = line.find('\t');
        if (!versionSeen || tab == std::string::npos) continue;
        SnapshotDataRow row;
        row.instanceId = instanceIdFromText(std::string_view(line).substr(0, tab));
        std::string rest = trimStr(line.substr(tab + 1));
        if (threeFields && !rest.empty() && rest[0] == '"' && readQuotedBind(rest, row)) {
            rows.push_back(std::move(row));
            continue;
        }
        if (!threeFields || rest.empty() || rest.compare(0, 2, "--") == 0) {
            row.args = std::move(rest);
        } else if (size_t second = rest.find('\t'); second != std::string::npos) {
            row.bindDeviceId = trimStr(rest.substr(0, second));
            row.args = trimStr(rest.substr(second + 1));
        } else {
            row.bindDeviceId = std::move(rest);
        }
        if (noDevice(row.bindDeviceId)) row.bindDeviceId.clear();
        rows.push_back(std::move(row));
    }
    return rows;
}

LaunchSpec specFromSavedOptionText(const std::string& args) {
    const std::string cut = stripSnapshotWinSuffix(args);
    LaunchSpec spec;
    parseArgsTail(cut, spec);
    return spec;
}

std::string savedRowDeviceId(const SnapshotDataRow& row, const LaunchSpec& saved) {
    return row.bindDeviceId.empty() ? saved.bindDeviceId : row.bindDeviceId;
}

PrimaryLaunchFromSnapshot loadPrimaryLaunchFromSnapshot() {
    PrimaryLaunchFromSnapshot out;
    std::vector<SnapshotDataRow> rows;
    if (!parseSnapshotFileDataRows(startupInstancesPath(), rows)) return out;
    for (const SnapshotDataRow& row : rows) {
        if (row.instanceId != 0) continue;
        const LaunchSpec spec = specFromSavedOptionText(row.args);
        out.hasPort = !spec.port.empty();
        out.port = spec.port;
        out.ble = spec.ble;
        out.fnirsi = spec.fnirsi;
        out.q7 = spec.q7;
        out.siglent = spec.siglent;
        out.unit = spec.unit;
        out.bindDeviceId = savedRowDeviceId(row, spec);
        break;
    }
    return out;
}

std::map<int, std::string> snapshotPortsByInstanceId() {
    std::map<int, std::string> ports;
    std::vector<SnapshotDataRow> rows;
    if (!parseSnapshotFileDataRows(startupInstancesPath(), rows)) return ports;
    for (const SnapshotDataRow& row : rows) {
        LaunchSpec spec = specFromSavedOptionText(row.args);
        if (!spec.port.empty()) ports[row.instanceId] = std::move(spec.port);
    }
    return ports;
}

std::string formatWindowSetFile(const std::map<int, LaunchSpec>& windows, long long savedAt) {
    std::string text =
        "# Voltmirror / Gaugepost \xE2\x80\x94 saved window set (one window a line; do not edit unless you "
        "know the format)\n"
        "# saved_at=" + std::to_string(savedAt) + "\nv3\n";
    for (const auto& [id, spec] : windows) {
        std::string bind = spec.bindDeviceId;
        for (char& c : bind)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        if (bind.empty()) bind = '-';
        else if (bindNeedsQuotes(bind)) bind = quotedBind(bind);
        text += std::to_string(id) + "\t" + bind + "\t" + optionTextFor(spec) + "\n";
    }
    return text;
}

std::string gaugepostConfigPathForInstance(int id) {
    if (id == 0) return profilePath(".gaugepost.conf");
    return profilePath(".gaugepost-" + std::to_string(id) + ".conf");
}

std::string readBindDeviceIdFromConfig(const std::string& path) {
    static constexpr std::string_view kKey = "bind_device_id=";
    const UserFileRead file = readSettingsFileChecked(path, kMaxConfigBytes);
    if (file.state != UserFileState::Read) return {};
    for (const std::string& line : splitLines(file.text))
        if (line.compare(0, kKey.size(), kKey) == 0) return trimStr(line.substr(kKey.size()));
    return {};
}

}  // namespace gp

/*
 * Writes, reads and lists the small text files through which windows learn about each other.
 * refreshInstanceRuntimeHeartbeat builds the text and writes it unless the file on disk is still
 * fresh. In the other direction, liveRuntimeHeartbeats walks the folder, takes the id from each
 * file name and lets readHeartbeat parse the text and test the process. Lines are found by
 * position, so writer and parser must agree on their order, and a new line can only go at the end.
 */
#include "instances/runtime_heartbeat.h"

#include <dirent.h>
#include <sys/stat.h>
#include <charconv>
#include <ctime>
#include <unistd.h>

#include "common/file_util.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/user_file.h"
#include "instances/text_file.h"
#include "platform/process_table.h"

namespace gp {
namespace {

constexpr size_t kMaxHeartbeatBytes = 64u << 10;
constexpr std::string_view kPrefix = "instance-";
constexpr std::string_view kSuffix = ".txt";

// Line breaks and TABs separate lines and fields in the file, so one inside a port or name would
// shift everything after it.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// A process id read like strtoul (digits up to the first non-digit); 0 when
// there are none or the value does not fit a process id.
unsigned parsePid(std::string_view text) {
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow: 4294967295 passes,
        // 4294967296 gives 0.
        if (v > 0xFFFFFFFFull) return 0;
    }
    return static_cast<unsigned>(v);
}

// A flag is set by any value but 0; non-numeric text counts as 0.
bool flagSet(std::string_view token) {
    std::optional<int> v = parseIdLikeAtoi(token);
    // No result from the parser counts as set; only a parsed 0 leaves the flag off.
    return !v || *v != 0;
}

std::optional<LiveHeartbeat> readHeartbeat(const std::string& path, int id, const std::string& exePath) {
    std::optional<std::string> text = readUserFile(path, kMaxHeartbeatBytes);
    if (!text) return std::nullopt;
    std::optional<LiveHeartbeat> hb = parseHeartbeatText(*text, id);
    // A file can outlive its window and its process id can be reused, so the process must run
    // exePath and share our profile. An empty exePath is refused first, so it cannot match an
    // empty answer from executableOf.
    if (!hb || exePath.empty() || proc::executableOf(hb->pid) != exePath || !proc::sharesOurProfile(hb->pid))
        return std::nullopt;
    return hb;
}

// Our own file, as we would write it, with this content and not yet
// kHeartbeatRewriteAge old: nothing to write.
bool heartbeatStillFresh(const std::string& path, const std::string& text) {
    // lstat does not follow a symbolic link, so a link in place of the file fails the S_ISREG test
    // and counts as not fresh.
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0777) != 0600 || std::time(nullptr) - st.st_mtime >= kHeartbeatRewriteAge.count())
        return false;
    // Reached only with the right owner, mode and age: a file 59 seconds old can pass, one of 60
    // seconds is rewritten even with the same text.
    return readFile(path, kMaxHeartbeatBytes) == text;
}

// The ninth line: port, id and name of each meter, TAB-separated.
std::string freeMetersLine(const std::vector<FoundMeter>& meters) {
    std::string line;
    for (const FoundMeter& m : meters) {
        const std::string port = trimStr(oneLine(m.port));
        if (!line.empty()) line += '\t';
        // An empty id or name still gets its TABs, so every meter takes up exactly three fields.
        // It also means the line is not empty after the first meter, which the separator test
        // above relies on.
        line += port + '\t' + trimStr(oneLine(m.deviceId)) + '\t' + trimStr(oneLine(m.name));
    }
    return line;
}

// The tenth line: when the port of each meter last answered.
std::string foundAtLine(const std::vector<FoundMeter>& meters) {
    std::string line;
    for (const FoundMeter& m : meters) {
        if (!line.empty()) line += '\t';
        line += std::to_string(m.at);
    }
    return line;
}

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // Empty fields are kept, since position carries the meaning: two TABs in a row give an
        // empty field between them, and an empty line gives one empty field.
        fields.push_back(trimStr(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// A meter without an acceptable port, or with neither id nor name, is passed
// over; a time that is missing or no number is unknown (0).
std::vector<FoundMeter> parseFreeMeters(const std::string& line, const std::string& atLine) {
    const std::vector<std::string> fields = tabFields(line);
    const std::vector<std::string> times = tabFields(atLine);
    std::vector<FoundMeter> meters;
    // An incomplete group at the end is ignored: with seven fields the loop runs for 0 and 3 only.
    for (size_t i = 0; i + 2 < fields.size(); i += 3) {
        FoundMeter m{fields[i], fields[i + 1], fields[i + 2]};
        // The time is picked by the group's place in the line, not by the number of meters
        // accepted so far, so a meter passed over does not shift the times of those after it.
        // Field 3 starts group 1 and takes times[1].
        if (const size_t k = i / 3; k < times.size()) {
            const std::string& t = times[k];
            int64_t at = 0;
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), at);
            // The whole field must be a number: "12x" stops before the end and leaves the time at
            // 0.
            if (ec == std::errc() && end == t.data() + t.size() && at > 0) m.at = at;
        }
        if (!m.port.empty() && isAcceptablePort(m.port) && (!m.deviceId.empty() || !m.name.empty()))
            meters.push_back(std::move(m));
    }
    return meters;
}

}  // namespace

std::optional<LiveHeartbeat> parseHeartbeatText(const std::string& text, int id) {
    std::vector<std::string> lines = splitLines(text);
    // The writer puts out version, process id, port and flags every time, so fewer than four lines
    // means the text is not a complete heartbeat.
    if (lines.size() < 4 || trimStr(lines[0]) != "v1") return std::nullopt;
    LiveHeartbeat hb;
    hb.pid = parsePid(trimStr(lines[1]));
    if (hb.pid == 0) return std::nullopt;
    // The id comes from the caller, which takes it from the file name; the text itself holds none.
    hb.id = id;
    hb.spec.instanceId = id;
    std::string port = trimStr(lines[2]);
    // An unacceptable port is left out, but the rest of the heartbeat still counts.
    if (isAcceptablePort(port)) hb.spec.port = std::move(port);
    std::vector<std::string> flags = tokenizeOptionText(trimStr(lines[3]));
    // A flag past the end of the line reads as off, so a line of four flags leaves `unit` false.
    auto flagAt = [&](size_t i) { return i < flags.size() && flagSet(flags[i]); };
    hb.spec.ble = flagAt(0);
    hb.spec.fnirsi = flagAt(1);
    hb.spec.siglent = flagAt(2);
    hb.spec.q7 = flagAt(3);
    hb.spec.unit = flagAt(4);
    if (lines.size() >= 5) hb.spec.bindDeviceId = trimStr(lines[4]);
    if (lines.size() >= 6) {
        std::string open = trimStr(lines[5]);
        if (isAcceptablePort(open)) hb.openPort = std::move(open);
    }
    if (lines.size() >= 7) {
        std::string named = trimStr(lines[6]);
        if (isAcceptablePort(named)) hb.namedPort = std::move(named);
    }
    if (lines.size() >= 8) hb.heldId = trimStr(lines[7]);
    // The line is passed untrimmed, because a TAB at its end marks an empty name. Without a tenth
    // line each time stays 0.
    if (lines.size() >= 9) hb.freeMeters = parseFreeMeters(lines[8], lines.size() >= 10 ? lines[9] : std::string());
    return hb;
}

std::string runtimeHeartbeatDir() { return profilePath(".gaugepost-runtime"); }

std::string runtimeHeartbeatPath(int id) {
    const std::string dir = runtimeHeartbeatDir();
    if (dir.empty()) return {};
    // The name must keep matching kPrefix and kSuffix, or heartbeatIdFromFileName no longer
    // recognises the files written here.
    return dir + "/instance-" + std::to_string(id) + ".txt";
}

std::optional<int> heartbeatIdFromFileName(std::string_view name) {
    // The length test asks for at least one character between prefix and suffix: "instance-.txt"
    // has 13, exactly 9 + 4, and is refused. It also keeps both substr calls within the name.
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    std::optional<int> id = parseIdLikeAtoi(name.substr(kPrefix.size()));
    if (!id || *id < 0) return std::nullopt;
    return id;
}

void refreshInstanceRuntimeHeartbeat(int id, unsigned pid, const std::string& port, bool ble, bool fnirsi,
                                     bool q7, bool siglent, bool unit, const std::string& bindDeviceId,
                                     const std::string& openPort, const std::string& namedPort,
                                     const std::string& heldDeviceId, const std::vector<FoundMeter>& freeMeters) {
    const std::string dir = runtimeHeartbeatDir();
    // A refused folder says so once itself.
    if (dir.empty() || !ensurePrivateFolder(dir)) return;
    auto bit = [](bool b) { return b ? '1' : '0'; };
    std::string text = "v1\n" + std::to_string(pid) + "\n" + oneLine(port) + "\n";
    // The order here is that of the file, with siglent before q7, unlike the parameter list. With
    // ble and q7 set the line reads "1 0 0 1".
    text += {bit(ble), ' ', bit(fnirsi), ' ', bit(siglent), ' ', bit(q7)};
    if (unit) text += " 1";
    text += '\n';
    const std::string bind = trimStr(oneLine(bindDeviceId));
    const std::string open = trimStr(oneLine(openPort));
    const std::string named = trimStr(oneLine(namedPort));
    const std::string held = trimStr(oneLine(heldDeviceId));
    const std::string free = freeMetersLine(freeMeters);
    const std::string foundAt = free.empty() ? std::string() : foundAtLine(freeMeters);
    // Each line is written when it or a later one holds something.
    const std::string later[] = {bind, open, named, held, free, foundAt};
    // Only empty entries at the end are cut; those in between stay as empty lines to hold their
    // place. With just an open port, `last` becomes 2: an empty fifth line, then the port on the
    // sixth.
    size_t last = std::size(later);
    while (last > 0 && later[last - 1].empty()) --last;
    for (size_t i = 0; i < last; ++i) text += later[i] + '\n';
    const std::string path = runtimeHeartbeatPath(id);
    if (heartbeatStillFresh(path, text)) return;
    if (!writeFileAtomic(path, text))
        log::statusOnce("heartbeat " + path, "Could not write runtime heartbeat file " + path);
}

void removeInstanceRuntimeHeartbeatFile(int id) {
    const std::string path = runtimeHeartbeatPath(id);
    // The result is ignored, so removing a file that is already gone does no harm.
    if (!path.empty()) ::unlink(path.c_str());
}

bool parseHeartbeatFile(const std::string& path, int id, const std::string& exePath, LaunchSpec& spec) {
    std::optional<LiveHeartbeat> hb = readHeartbeat(path, id, exePath);
    if (!hb) return false;
    spec = std::move(hb->spec);
    return true;
}

std::vector<LiveHeartbeat> liveRuntimeHeartbeats(const std::string& exePath) {
    std::vector<LiveHeartbeat> out;
    const std::string dir = runtimeHeartbeatDir();
    // Files in a folder that another user controls prove nothing.
    if (!existingPrivateFolder(dir)) return out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        // Only a shortcut: some file systems report no type, and such entries go on to the name
        // test and the read.
        if (e->d_type == DT_DIR) continue;
        std::optional<int> id = heartbeatIdFromFileName(e->d_name);
        if (!id) continue;
        // Anything else that is not a regular file is refused by the read.
        if (std::optional<LiveHeartbeat> hb = readHeartbeat(dir + "/" + e->d_name, *id, exePath))
            out.push_back(std::move(*hb));
    }
    ::closedir(d);
    return out;
}

void mergeRunningIdsFromRuntimeHeartbeat(std::set<int>& ids, const std::string& exePath) {
    // Ids already in the set stay, and one found again changes nothing.
    for (const LiveHeartbeat& hb : liveRuntimeHeartbeats(exePath)) ids.insert(hb.id);
}

}  // namespace gp

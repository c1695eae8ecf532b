/*
 * Finds out which instrument is on a serial port and merges a pass's findings into three maps
 * keyed by port. Small wrappers turn each family's probe result into the same finding, in which a
 * non-empty name is what marks an answer. A port goes through a test open, then either one
 * family's check or the whole table. Nothing here locks, so maps shared between threads need the
 * caller's lock.
 */
#include "app/sources/serial_probe_pass.h"

#include <algorithm>

#include "acquisition/family_ids.h"
#include "acquisition/serial_access.h"
#include "acquisition/serial_meter_probes.h"
#include "app/sources/device_ids.h"
#include "platform/serial_port.h"

namespace {

constexpr int kProbeBaud = 115200;

SerialProbeFinding named(std::string name) {
    SerialProbeFinding f;
    f.name = std::move(name);
    return f;
}

SerialProbeFinding ridenFinding(const RidenProbeResult& r) {
    SerialProbeFinding f;
    // Without an id the model is dropped too, so the finding stays unnamed and counts as no
    // answer.
    if (r.deviceId.empty()) return f;
    f.name = r.model;
    f.deviceId = r.deviceId;
    return f;
}

SerialProbeFinding owonCheck(const std::string& port) {
    const std::string reply = probeSerialOwonIdn(port);
    return reply.empty() ? SerialProbeFinding{} : owonProbeFinding(reply);
}
SerialProbeFinding pldCheck(const std::string& port) { return named(probeSerialPldUsbc(port)); }
SerialProbeFinding uulCheck(const std::string& port) { return named(probeSerialPowerMaxJson(port, kProbeBaud)); }
SerialProbeFinding mbmCheck(const std::string& port) { return named(probeSerialMbmMeter(port, kProbeBaud)); }
SerialProbeFinding ibridgeCheck(const std::string& port) { return named(probeSerialIbridgeA3(port, kProbeBaud)); }
SerialProbeFinding avhzyCheck(const std::string& port) { return named(probeSerialAvhzy(port)); }
SerialProbeFinding ridenCheck(const std::string& port) { return ridenFinding(probeSerialRiden(port)); }

using Check = SerialProbeFinding (*)(const std::string& port);

// Every check, in the order a port is asked (the order is behaviour).
constexpr Check kChecks[] = {owonCheck, pldCheck, uulCheck, mbmCheck, ibridgeCheck, avhzyCheck, ridenCheck};

// The one check that finds an instrument of a family whose ids begin so.
struct FamilyCheck {
    const char* prefix;
    Check check;
};
constexpr FamilyCheck kFamilyChecks[] = {
    {kOwonIdPrefix, owonCheck},
    {kPldIdPrefix, pldCheck},
    {kUulIdPrefix, uulCheck},
    {kMbmIdPrefix, mbmCheck},
    {kIbridgeIdPrefix, ibridgeCheck},
    {kAvhzyIdPrefix, avhzyCheck},
    {kRidenIdPrefix, ridenCheck},
};

void eraseUnlisted(ProbeMap& map, const std::vector<std::string>& ports, const std::string& skipPort) {
    std::erase_if(map, [&](const auto& entry) {
        return entry.first != skipPort && std::find(ports.begin(), ports.end(), entry.first) == ports.end();
    });
}

}  // namespace

SerialProbeFinding owonProbeFinding(const std::string& idnReply) {
    SerialProbeFinding f;
    f.name = owonProbeName(idnReply);
    // For "A,B \t\r\nC" the cut leaves "A,B \t", the last non-blank is at index 2 and the line
    // becomes "A,B"; a line of blanks alone becomes empty.
    std::string line = idnReply.substr(0, idnReply.find_first_of("\r\n"));
    const size_t end = line.find_last_not_of(" \t");
    line.resize(end == std::string::npos ? 0 : end + 1);
    f.idnLine = std::move(line);
    return f;
}

SerialProbeFinding identifySerialPort(const std::string& port, const std::atomic<bool>& keepGoing,
                                      const std::string& lookFor) {
    {
        // Busy (or gone): no check would open it either.
        int err = 0;
        // A port held elsewhere costs this one failed open instead of one per check.
        const bool opens = gp::serial::SerialPort::open(port, err) != nullptr;
        gp::serial::noteOpenResult(port, err);
        if (!opens) return {};
    }
    // Sets a silent port apart from a busy one: the caller rests a port that opened without giving
    // a name, not one that failed to open.
    SerialProbeFinding none;
    none.opened = true;
    auto opened = [](SerialProbeFinding f) {
        f.opened = true;
        return f;
    };
    for (const FamilyCheck& f : kFamilyChecks) {
        // An empty lookFor, or an id of no listed family, matches no prefix and falls through to
        // the full table. A match returns even an unanswered finding, so no other family is tried.
        if (lookFor.rfind(f.prefix, 0) != 0) continue;
        return keepGoing.load() ? opened(f.check(port)) : none;
    }
    for (const Check check : kChecks) {
        if (!keepGoing.load()) break;
        SerialProbeFinding f = check(port);
        if (!f.name.empty()) return opened(std::move(f));
    }
    return none;
}

void publishProbeFindings(const std::map<std::string, SerialProbeFinding>& found,
                          const std::vector<std::string>& ports, const std::string& skipPort, ProbeMaps maps) {
    for (const auto& [port, f] : found) maps.names[port] = f.name;
    for (const auto& [port, f] : found) {
        if (!f.deviceId.empty()) maps.deviceIds[port] = f.deviceId;
    }
    for (const auto& [port, f] : found) {
        if (!f.idnLine.empty()) maps.idnLines[port] = f.idnLine;
    }
    if (ports.empty()) return;
    eraseUnlisted(maps.names, ports, skipPort);
    eraseUnlisted(maps.deviceIds, ports, skipPort);
    eraseUnlisted(maps.idnLines, ports, skipPort);
    // Clears what an earlier instrument left: a port that had an IDN line and now answers as
    // "RD6006" with an id got the id above and loses the line here.
    for (const std::string& port : ports) {
        const auto it = found.find(port);
        if (it == found.end()) continue;
        if (it->second.deviceId.empty()) maps.deviceIds.erase(port);
        if (it->second.idnLine.empty()) maps.idnLines.erase(port);
    }
}

// Unlike publishing, this spares no skipped port, and an empty list empties all three maps.
void forgetUnlistedPorts(ProbeMaps maps, const std::vector<std::string>& ports) {
    for (ProbeMap* map : {&maps.names, &maps.idnLines, &maps.deviceIds}) eraseUnlisted(*map, ports, {});
}

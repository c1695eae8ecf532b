#include "app/sources/window_rule.h"

#include <algorithm>

#include "app/sources/device_ids.h"

namespace {

bool sameInstrument(const std::string& a, const std::string& b) { return deviceIdBindMatch(a, b); }

// The other window that has instrument `id` (taken in on its open port), else
// the first by id that waits for it; null when none keeps it.
const gp::OtherWindow* keeperOf(const WindowPicture& p, const std::string& id) {
    if (id.empty()) return nullptr;
    const gp::OtherWindow* waiting = nullptr;
    for (const gp::OtherWindow& w : p.others) {
        if (sameInstrument(w.heldId, id)) return &w;
        if (!waiting && sameInstrument(w.wantsId, id)) waiting = &w;
    }
    return waiting;
}

const gp::OtherWindow* openedBy(const WindowPicture& p, const std::string& port) {
    for (const gp::OtherWindow& w : p.others)
        if (!port.empty() && w.openPort == port) return &w;
    return nullptr;
}

bool listed(const WindowPicture& p, const std::string& port) {
    return std::find(p.ports.begin(), p.ports.end(), port) != p.ports.end();
}

// "XDM1041 24010004": the model (the whole id when it has none) and the
// serial number.
std::string instrumentName(const std::string& id) {
    std::string text = shownModelName(id, {});
    if (text.empty()) text = id;
    if (const std::string serial = titleSerialField(id); !serial.empty()) text += " " + serial;
    return text;
}

// An entry that opens a window bound to the instrument as well as to its port.
MeterRow freeRow(const std::string& port, const std::string& id, const std::string& name) {
    std::string args = "--port \"" + port + "\"";
    if (!id.empty()) args += " --bind-device \"" + id + "\"";
    return {port, instrumentOnPort(id, port, name), MeterRow::State::Free, std::move(args)};
}

// Whether the finding on `port` is still to be believed: the port is there,
// the instrument is not another window's on another port, and it is fresh
// or another window has the port open (nothing can have changed behind it
// unseen by its holder).
bool believed(const WindowPicture& p, const std::string& port, const PortFinding& f) {
    if (!listed(p, port)) return false;
    for (const gp::OtherWindow& w : p.others)
        if (!f.deviceId.empty() && sameInstrument(w.heldId, f.deviceId) && w.openPort != port) return false;
    return openedBy(p, port) || p.now - f.at < kFindingTrustNs;
}

// Another window's finding on `port`, newer than `f`, of another
// instrument: `f` is no longer true.
bool outdatedElsewhere(const WindowPicture& p, const std::string& port, const PortFinding& f) {
    for (const gp::OtherWindow& w : p.others)
        for (const gp::FoundMeter& m : w.freeMeters) {
            if (m.port != port || m.at <= f.at) continue;
            const bool same = m.deviceId.empty() && f.deviceId.empty() ? m.name == f.name
                                                                       : sameInstrument(m.deviceId, f.deviceId);
            if (!same) return true;
        }
    return false;
}

}  // namespace

InstrumentVerdict instrumentVerdict(const WindowPicture& p, const std::string& id, const std::string& port) {
    if (id.empty()) return {};
    const gp::OtherWindow* keeper = keeperOf(p, id);
    const int keptFor = keeper ? keeper->id : -1;
    switch (p.kind) {
    case WindowKind::Transport: return {false, keptFor};
    case WindowKind::Bound: {
        // The window the user bound to an instrument waits for no other's say.
        const bool own = sameInstrument(p.wants, id) ||
                         (!p.familyPort.empty() && port == p.familyPort && sameBindFamily(p.wants, id));
        return {own, own ? -1 : keptFor};
    }
    case WindowKind::Automatic:
        // One that had an instrument by itself waits for that one.
        if (!p.wants.empty() && !sameInstrument(p.wants, id)) return {false, keptFor};
        [[fallthrough]];
    case WindowKind::NamedPort: return {keeper == nullptr, keptFor};
    }
    return {};
}

WindowDecisions decideWindows(const WindowPicture& p) {
    WindowDecisions d;
    d.open = instrumentVerdict(p, p.openId, p.openPort);

    // ---- ports ----
    for (const gp::OtherWindow& w : p.others) {
        if (!w.openPort.empty()) d.leftAlone.insert(w.openPort);
        // Only a window that takes what it finds keeps off the port another
        // was started on.
        if (p.kind == WindowKind::Automatic && !w.namedPort.empty()) d.leftAlone.insert(w.namedPort);
    }
    // A finding no longer believed, or older than another window's of
    // another instrument there, is asked again, whether or not this window
    // has its own instrument: the meter behind an adapter that stays may
    // have been swapped. Until then it keeps off what it left there.
    for (const auto& [port, f] : p.found) {
        if (port == p.openPort) continue;
        if (!believed(p, port, f) || outdatedElsewhere(p, port, f)) d.askAgain.insert(port);
        else if (!f.deviceId.empty() && !instrumentVerdict(p, f.deviceId, port).takes) d.leftAlone.insert(port);
    }

    // ---- OPEN METER ----
    std::map<std::string, MeterRow> byPort;
    for (const gp::OtherWindow& w : p.others) {
        if (w.openPort.empty() || w.heldId.empty() || w.openPort == p.openPort) continue;
        byPort[w.openPort] = {w.openPort, instrumentOnPort(w.heldId, w.openPort) + "  (window " + std::to_string(w.id) + ")",
                              MeterRow::State::OtherWindow, {}};
    }
    // An entry clicked stays where it is, as opening, until the window it
    // started has the instrument.
    for (const WindowPicture::Opening& o : p.opening) {
        if (p.now - o.at >= kOpeningForNs) continue;
        const bool arrived = std::any_of(p.others.begin(), p.others.end(), [&o](const gp::OtherWindow& w) {
            if (o.port.empty()) return w.id == o.windowId;
            return !w.heldId.empty() && (o.deviceId.empty() ? w.openPort == o.port : sameInstrument(w.heldId, o.deviceId));
        });
        if (arrived) continue;
        d.opening.insert(o.args);
        if (o.port.empty() || byPort.count(o.port)) continue;
        const auto f = p.found.find(o.port);
        const std::string shown = f != p.found.end() ? instrumentOnPort(f->second.deviceId, o.port, f->second.name)
                                                     : instrumentOnPort(o.deviceId, o.port);
        byPort[o.port] = {o.port, shown + "  (opening...)", MeterRow::State::Opening, {}};
    }
    for (const auto& [port, f] : p.found) {
        // A finding asked again says nothing until the port has answered.
        if (port == p.openPort || byPort.count(port) || d.askAgain.count(port)) continue;
        // What another window has open and has not taken in yet is not
        // offered: it may be taking it now.
        if (openedBy(p, port)) continue;
        const InstrumentVerdict v = instrumentVerdict(p, f.deviceId, port);
        // Nor is what another window waits for.
        if (const gp::OtherWindow* keeper = keeperOf(p, f.deviceId)) {
            if (!v.takes)
                d.notes.push_back(instrumentName(f.deviceId) + " on " + shownPortName(port) + ": kept for window " +
                                  std::to_string(keeper->id));
            continue;
        }
        if (!v.takes) d.notes.push_back(shownPortName(port) + ": " + instrumentName(f.deviceId) + ", not this window's");
        byPort[port] = freeRow(port, f.deviceId, f.name);
        d.freeMeters.push_back({port, f.deviceId, f.name, f.at});
    }
    // The free meters the other windows found, on ports this window shows
    // no finding of its own for, the freshest of each port: a window that
    // does not probe offers them all.
    std::map<std::string, const gp::FoundMeter*> freshest;
    for (const gp::OtherWindow& w : p.others) {
        for (const gp::FoundMeter& m : w.freeMeters) {
            const auto own = p.found.find(m.port);
            if (m.port == p.openPort || byPort.count(m.port) || (own != p.found.end() && !d.askAgain.count(m.port)) ||
                openedBy(p, m.port))
                continue;
            const gp::FoundMeter*& best = freshest[m.port];
            if (!best || m.at > best->at) best = &m;
        }
    }
    for (const auto& [port, m] : freshest)
        if (!keeperOf(p, m->deviceId)) byPort[port] = freeRow(port, m->deviceId, m->name);
    for (auto& [port, row] : byPort) d.rows.push_back(std::move(row));
    return d;
}

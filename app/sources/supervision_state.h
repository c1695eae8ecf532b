#pragma once
// The device supervision's state between frames (UI thread only): the
// source rows, the forced port and bind id, the port lists, what the serial
// worker found, the other windows as last asked, the windows this one
// started, the instrument it holds and the times of its reconnect, scan,
// probe and heartbeat ticks.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/device_kinds.h"
#include "app/sources/source_rows.h"
#include "app/sources/window_rule.h"
#include "instances/instance_discovery.h"

struct SupervisionState {
    explicit SupervisionState(SourceRows rows) : sources(std::move(rows)) {}

    // The device sources, one row each; the serial worker is workers.serial.
    SourceRows sources;
    std::string forcedPort;
    std::string forcedBindDeviceId;
    // The port the window was started on with no instrument and no
    // transport (its --port, or the primary's saved one): an automatic
    // window leaves it alone while this window runs. Empty for a bound
    // window, whose port is only where it looks first.
    std::string launchPort;
    bool serialConnected = false;
    std::vector<std::string> serialPorts;
    // Ports whose serial connection ended with no instrument identified
    // ("Skipping non-OWON port"): the automatic reconnect skips them until
    // the port list changes. Beside the window rule, which judges ports by
    // what answered there, this is the reconnect's own memory of where
    // nothing did.
    std::set<std::string> foreignPorts;
    // The last port on which the serial worker's checks ended with no
    // instrument answering; cleared once one answers, or the port has gone.
    std::string silentPort;
    // The serial instrument an unbound window had: it waits for this one
    // (its port, or its id) and takes no other.
    std::string heldDeviceId;
    // Instruments this window's serial worker identified on a port and did
    // not take, and when: with the probe's findings they are what the window
    // rule (app/sources/window_rule.h) judges the port by. Dropped when the
    // rule asks the port again or the port has gone.
    std::map<std::string, PortFinding> workerFindings;
    // The other running windows (hooks.otherWindows) as last asked, and when
    // (steady clock, ns; 0 = never); the port and id of the instrument last
    // asked about, which a new one asks afresh.
    std::vector<gp::OtherWindow> otherWindowsSeen;
    int64_t otherWindowsAt = 0;
    // The windows this one started from the device list: shown as opening
    // until that window has the instrument (the rule decides).
    std::vector<WindowPicture::Opening> pendingLaunches;
    std::string keptCheckPort, keptCheckId;
    // The port a bound window reached through its id's family name (a kind
    // whose id the probe cannot read): an instrument of that family confirms.
    std::string familyPort;
    // When nothing answered on a bound window's own port, the next try waits
    // until this time (steady clock, ns).
    int64_t ownPortRestUntil = 0;
    std::vector<std::string> portListSnapshot;
    // The port list as last enumerated, for any purpose.
    std::vector<std::string> lastEnumeration;
    std::string lastDeviceId;
    // The kind of the serial instrument the window had, kept while it
    // reconnects to it (app/readout/view_hold.h).
    DeviceType heldDeviceType = DeviceType::Unknown;
    SourceKind lastSourceKind = SourceKind::None;
    int64_t lastReconnectCheck = 0;  // steady clock, ns
    int64_t lastProbeStart = 0;      // steady clock, ns; 0 = never
    int64_t lastPortScan = 0;        // steady clock, ns; 0 = never
    uint64_t lastHeartbeatTick = 0;  // steady clock, ms; 0 = never
    std::string heartbeatOpenPort;   // the open port the last heartbeat named
};

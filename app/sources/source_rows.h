#pragma once
// The window's device sources as rows. Each of the five device workers (BLE,
// FNIRSI, UNI-T, Q7, USBTMC) is one SourceRow: its worker handle, the
// renderer's flags for it and the rules by which the checks count it. The
// serial worker is no row: it opens its port in start(port, baud) and is
// chosen by port (forced port, bound device id), not by flags.
#include <array>

#include "app/sources/device_workers.h"

enum class SourceKind : int { None = 0, Serial = 1, Ble = 2, Fnirsi = 3, Q7 = 4, Unit = 5, Usbtmc = 6 };

// Which of a row's flags make it count in a check.
enum class SourceFlags : int { Requested, Forced, Either };

struct SourceRules {
    SourceFlags title;            // its title suffix shows
    SourceFlags hotPlug;          // it keeps the hot-plug pick-up off
    SourceFlags serialReconnect;  // it keeps the serial reconnect off
    bool withdrawnWhenWorkerEnds;
};

struct SourceRow {
    SourceKind kind = SourceKind::None;
    const DeviceWorkerHandle* worker = nullptr;
    SourceRules rules{};
    bool requested = false;  // asked for: command line, automatic pick or the UI
    bool started = false;    // the renderer started its worker and has not told it to stop
    bool forced = false;     // chosen on the command line

    bool running() const { return worker && worker->isRunning(); }
    WorkerStatus status() const { return worker ? worker->currentStatus() : WorkerStatus::Idle; }
    // Running and talking to its device (the Q7's busy state included).
    bool live() const;
    bool selected() const { return requested || forced; }

    // FNIRSI, UNI-T and USBTMC name their state only while requested; BLE
    // and the Q7 also while forced.
    bool showsInTitle() const { return counts(rules.title); }
    // Hot-plug pick-up waits for a forced BLE or UNI-T too, not for a
    // forced FNIRSI or USBTMC whose request was withdrawn.
    bool holdsOffHotPlug() const { return counts(rules.hotPlug); }
    // For a source not forced: a window given a transport on the command
    // line never runs the serial reconnect (UIRenderer::serialReconnect).
    bool holdsOffSerialReconnect() const { return counts(rules.serialReconnect); }
    // A UNI-T, Q7 or USBTMC worker that ended by itself withdraws its
    // unforced request; the BLE and FNIRSI workers scan until told to stop.
    bool endedByItself() const {
        return rules.withdrawnWhenWorkerEnds && requested && started && !running() && !forced;
    }

private:
    bool counts(SourceFlags f) const {
        return f == SourceFlags::Requested ? requested : f == SourceFlags::Forced ? forced : selected();
    }
};

// The five rows in supervision order: BLE, FNIRSI, UNI-T, Q7, USBTMC.
using SourceRows = std::array<SourceRow, 5>;
SourceRows sourceRowsFor(const DeviceWorkers& workers);

/*
 * Runs one HID meter from search to hang-up and spreads its data over the shared state, the
 * reading queue and the panel host. A pass of runPass looks for the meter, opens it, takes the
 * shared device flag and then goes through connect, poll and disconnect in that order. The poll
 * loop reads the electrical record before the auxiliary one, because the screen page stored from
 * the first decides how the second is decoded. Switch requests from the panel get short turns
 * between these transactions, so a click need not wait for a whole cycle.
 */
#include "q7/q7_usb_thread.h"

#include <cstdio>

#include "acquisition/family_ids.h"
#include "acquisition/worker_kit.h"
#include "common/clock.h"
#include "q7/q7_pipe_frames.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_hid_link.h"
#include "q7/q7_reading.h"

using gp::q7::Q7HidCommand;
using gp::q7::Record;
using gp::q7::q7Log;

namespace {

constexpr int64_t kRetryWaitMs = 2000;
constexpr int64_t kFailedPollPauseMs = 150;
// Failures in a row that end the connection. Eight pauses of 150 ms lie between nine tries, so a
// silent meter is given up after about 1.2 s plus the time of the transactions themselves.
constexpr int kElectricalTries = 9;
constexpr int64_t kCycleSleepMs = 20;
constexpr int64_t kKeepAliveIntervalNs = 2'000'000'000;
constexpr uint32_t kRateLogEvery = 1000;
// Stale switch requests one turn drops at most: a flood of them must not
// keep the worker from polling.
constexpr int kSwitchPairsPerCycle = 4;

// The id of a meter that gives no name.
std::string defaultDeviceId() { return std::string(kQ7IdPrefix) + "Q7,0"; }
const char* const kPortName = "HID";

uint8_t cmd(Q7HidCommand c) { return static_cast<uint8_t>(c); }

// Connection-local state of one open meter.
struct Connection {
    Record electrical{};
    Record aux{};
    // Takes the replies to switch and keep-alive commands, so that they do not overwrite the
    // electrical record, which the rate line still reads after a switch turn.
    Record scratch{};
    uint32_t polls = 0;
    int64_t rateStartNs = 0;
    int64_t keepAliveNs = 0;
};

}  // namespace

namespace gp::q7 {

std::string meterNameFromReply(const uint8_t* reply) {
    std::string name;
    for (int i = 3; i <= 17; ++i) {
        const uint8_t c = reply[i];
        if (c < 0x20 || c > 0x7E) break;
        // Skipped without ending the name: A,B"C followed by a zero byte gives ABC. The device id
        // sets the name behind a comma, so a comma inside it would look like one more field.
        if (c == '"' || c == ',') continue;
        name.push_back(static_cast<char>(c));
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace gp::q7

const gp::WorkerThreadLines Q7UsbThread::kThreadLines{"[Q7] Thread started", "[Q7] Thread exited",
                                                      [](std::string_view line) { q7Log(std::string(line)); }};

int64_t Q7UsbThread::runPass(std::atomic<bool>& deviceConnected) {
    setStatus(WorkerStatus::Scanning);
    if (q7MeterUsbPresence() == 2) {
        reportBusy();
        return kRetryWaitMs;
    }
    // A busy report from an earlier pass must not outlive the moment the meter is free or gone.
    state_.q7Busy.store(false);
    std::unique_ptr<gp::hid::Device> device = gp::q7::openQ7Meter();
    if (!device) return idleFor(kRetryWaitMs);
    // The flag is taken at the moment of connecting; another source may
    // have taken it since the check above.
    if (!running.load() || !gp::takeDeviceFlag(deviceConnected)) {
        // Closed by hand because the handle would otherwise stay open all through idleFor.
        device.reset();
        return idleFor(0);
    }
    connect(*device);
    poll(*device);
    // The handle goes before disconnect ends the connection, so the meter is already released when
    // the shared flag is dealt with.
    device.reset();
    disconnect(deviceConnected);
    return kRetryWaitMs;
}

// The status is published last: whoever sees Busy also finds the identity
// and the log line in place.
void Q7UsbThread::reportBusy() {
    state_.q7Busy.store(true);
    state_.deviceType.store(DeviceType::Q7Meter);
    state_.setTexts(defaultDeviceId(), kPortName);
    q7Log("[Q7] Device present but busy (OrvikTool holds USB)");
    setStatus(WorkerStatus::Busy);
}

// Announces the default id first and refines it if Identify answers. A failure of any of the three
// commands is tolerated here; whether the meter is alive is decided by the failure count in
// pollElectrical.
void Q7UsbThread::connect(gp::hid::Device& device) {
    q7Log("[Q7] Connected VID_7A51 PID_5E7A");
    announceConnection(DeviceType::Q7Meter, defaultDeviceId(), kPortName);
    q7Log("[Q7] HID open ok, polling");

    Record reply{};
    if (gp::q7::hidTransact(device, cmd(Q7HidCommand::Identify), 0, 0, reply.data()) && reply[3] >= 0x20 &&
        reply[3] <= 0x7E) {
        const std::string name = gp::q7::meterNameFromReply(reply.data());
        // A printable first byte does not guarantee a name: a reply of only commas or blanks comes
        // back empty, and the default id then stays.
        if (!name.empty()) state_.setDeviceId(kQ7IdPrefix + ("Q7," + name));
        q7Log("[Q7] Info " + name);
    }
    gp::q7::hidTransact(device, cmd(Q7HidCommand::SwitchOutput), 0xFF, 0x01, reply.data());
    gp::q7::hidTransact(device, cmd(Q7HidCommand::KeepAlive), 0, 0, reply.data());
}

void Q7UsbThread::poll(gp::hid::Device& device) {
    Connection c;
    c.rateStartNs = c.keepAliveNs = gp::steadyNs();
    while (running.load()) {
        // False means either a stop request or a meter that gave up answering; both end the
        // connection the same way.
        if (!pollElectrical(device, c.electrical, c.scratch)) return;
        storeElectrical(c.electrical);
        q7GuiHostFeedElectrical(c.electrical.data());
        serveSwitch(device, c.scratch);

        if (++c.polls % kRateLogEvery == 0) {
            const int64_t now = gp::steadyNs();
            // The window spans the last 1000 successful electrical polls: 1000 polls in 40 s are
            // logged as 25.0 Hz.
            const double seconds = (now - c.rateStartNs) / 1e9;
            const double rate = seconds > 0 ? kRateLogEvery / seconds : 0.0;
            char line[96];
            std::snprintf(line, sizeof line, "[Q7] %u polls, %.1f Hz, page %02X", c.polls, rate, c.electrical[3]);
            q7Log(line);
            c.rateStartNs = now;
        }

        // A failed auxiliary read only skips this cycle's update. The earlier values and their
        // valid flags stay, and it does not count towards a disconnect.
        if (gp::q7::hidTransact(device, cmd(Q7HidCommand::ReadAux), 0, 0, c.aux.data())) {
            storeAux(c.aux);
            q7GuiHostFeedTemperature(c.aux.data());
        }
        serveSwitch(device, c.scratch);

        if (gp::steadyNs() - c.keepAliveNs >= kKeepAliveIntervalNs) {
            gp::q7::hidTransact(device, cmd(Q7HidCommand::KeepAlive), 0, 0, c.scratch.data());
            // Stamped after the transaction and whatever its result, so a failed keep-alive is
            // also repeated only after the full interval.
            c.keepAliveNs = gp::steadyNs();
            serveSwitch(device, c.scratch);
        }
        if (running.load()) gp::sleepWhileRunning(running, kCycleSleepMs);
    }
}

bool Q7UsbThread::pollElectrical(gp::hid::Device& device, Record& record, Record& scratch) {
    for (int failed = 0; running.load();) {
        std::string why;
        if (gp::q7::hidTransact(device, cmd(Q7HidCommand::ReadElectrical), 0, 0, record.data(), &why)) return true;
        // The last failure returns without a further pause or switch turn. Only its reason reaches
        // the log; the earlier ones pass silently, and one success starts the count afresh in the
        // next call.
        if (++failed >= kElectricalTries) {
            q7Log("[Q7] Last electrical poll: " + why);
            q7Log("[Q7] Electrical poll failed - disconnect");
            return false;
        }
        serveSwitch(device, scratch);
        gp::sleepWhileRunning(running, kFailedPollPauseMs);
    }
    return false;
}

void Q7UsbThread::storeElectrical(const Record& record) {
    const gp::q7::ElectricalReading r = gp::q7::readElectrical(record.data());
    state_.q7ScreenPage.store(r.screenPage);
    state_.q7StatusByte7.store(r.statusByte7);
    state_.q7StatusByte13.store(r.statusByte13);
    state_.q7StatusByte60.store(r.statusByte60);
    state_.storePower(r.volts, r.amps, r.watts);
    // Set after the values, so a reader that sees the flag finds a reading behind it.
    state_.q7ElectricalValid.store(true);
    // A record without this value leaves the previous one and its flag standing.
    if (r.dataPlus) {
        state_.q7DataPlus.store(*r.dataPlus);
        state_.q7DataPlusValid.store(true);
    }
    if (r.dataMinus) {
        state_.q7DataMinus.store(*r.dataMinus);
        state_.q7DataMinusValid.store(true);
    }
    // Only the voltage enters the queue; current, power and the data lines are passed on through
    // the state alone.
    gp::publishReading(state_, queue_, makeReading(r.volts, MeterMode::VoltsDC));
}

void Q7UsbThread::storeAux(const Record& record) {
    const gp::q7::AuxReading r = gp::q7::readAux(state_.q7ScreenPage.load(), record.data());
    if (r.portsValid) {
        for (int k = 0; k < 4; ++k) {
            state_.q7PortVoltage[k].store(r.portVolts[k]);
            state_.q7PortCurrent[k].store(r.portAmps[k]);
            state_.q7PortPower[k].store(r.portWatts[k]);
        }
        state_.q7PortsValid.store(true);
    }
    if (r.temperature) {
        state_.q7Temperature.store(*r.temperature);
        state_.q7TemperatureValid.store(true);
        state_.temperatureC.store(*r.temperature);
    }
}

void Q7UsbThread::serveSwitch(gp::hid::Device& device, Record& scratch) {
    // Clicks are stamped on the clock the panel host and the window share.
    auto nowMs = [] { return gp::q7::pipeClockNs() / 1'000'000; };
    uint8_t a, b;
    int64_t clickNs = 0;
    // The pop comes last because it takes the request away from the bridge. While the gap since
    // the last switch is still running, the request stays there and can be served in a later turn.
    for (int taken = 0; taken < kSwitchPairsPerCycle && running.load() && switchPacer_.due(nowMs()) &&
                        q7GuiHostPopSwitch(a, b, &clickNs);
         ++taken) {
        const int64_t now = nowMs();
        if (gp::q7::SwitchPacer::stale(clickNs / 1'000'000, now)) {
            dropSwitch(a, b, "dropped (stale)", now);
            // A stale request costs no transaction and does not restart the gap, so the next one
            // is tried at once, up to the limit per turn.
            continue;
        }
        const bool ok = gp::q7::hidTransact(device, cmd(Q7HidCommand::SwitchOutput), a, b, scratch.data());
        // Counted from the end of the transaction, and after a failed one too, so the next command
        // keeps its distance either way.
        switchPacer_.sent(nowMs());
        if (ok) logSwitch(a, b, "ok", now);
        else dropSwitch(a, b, "fail", now);
        // One transaction per turn at most, whether it worked or not, which returns the line to
        // the poll.
        return;
    }
}

void Q7UsbThread::dropSwitch(uint8_t a, uint8_t b, const char* outcome, int64_t nowMs) {
    // Reported for each lost click, even when the gate below holds its log line back.
    q7GuiHostReportClickNotTaken();
    logSwitch(a, b, outcome, nowMs);
}

void Q7UsbThread::logSwitch(uint8_t a, uint8_t b, const char* outcome, int64_t nowMs) {
    // The gate is given the outcome without the two bytes, so the repeat count can include
    // requests other than the pair printed.
    const std::optional<uint64_t> heldBack = switchLines_.admit(outcome, nowMs);
    if (!heldBack) return;
    char line[96];
    std::snprintf(line, sizeof line, "[Q7] switch %02X %02X -> %s", a, b, outcome);
    q7Log(gp::log::withRepeatCount(line, *heldBack));
}

void Q7UsbThread::disconnect(std::atomic<bool>& deviceConnected) {
    q7Log("[Q7] Disconnected");
    endConnection(deviceConnected, [this] {
        for (auto* v : {&state_.voltage, &state_.current, &state_.power, &state_.q7Temperature,
                        &state_.q7DataPlus, &state_.q7DataMinus})
            v->store(0.0);
        for (auto* b : {&state_.q7ScreenPage, &state_.q7StatusByte7, &state_.q7StatusByte13, &state_.q7StatusByte60})
            b->store(0);
        // The store methods only ever raise the valid flags; this is where they fall, so that the
        // next connection does not start with readings of the last one.
        for (auto* flag : {&state_.q7TemperatureValid, &state_.q7DataPlusValid, &state_.q7DataMinusValid,
                           &state_.q7ElectricalValid, &state_.q7PortsValid, &state_.q7Busy})
            flag->store(false);
        for (int k = 0; k < 4; ++k) {
            state_.q7PortVoltage[k].store(0.0);
            state_.q7PortCurrent[k].store(0.0);
            state_.q7PortPower[k].store(0.0);
        }
    });
}

/*
 * Runs one meter session from finding a HID bridge to closing it. runPass opens the bridge, lets
 * Probe try the protocols in turn, claims the shared connected flag, and then loops over sending
 * requests, polling the bridge and publishing decoded readings. Link carries the receive buffer
 * and the latest payload through both phases, so bytes left over from the probe are still there
 * when streaming begins. The protocol found by the probe picks the framing, the decoder and the
 * request. The device must outlive any use of the Link, and closing it comes before the session
 * flag is cleared.
 */
#include "acquisition/unit_hid_thread.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/family_ids.h"
#include "acquisition/unit_decoders.h"
#include "acquisition/unit_frames.h"
#include "acquisition/unit_hid_link.h"
#include "acquisition/worker_kit.h"
#include "common/ascii.h"
#include "common/tagged_log.h"

namespace {

using Clock = std::chrono::steady_clock;

// Complete frames with their checksums worked out in advance, so a changed byte needs a new sum.
// These two short ones sum from AB: AB+CD+03+5F is 0x1DA, sent high byte first as 01 DA.
constexpr uint8_t kNameQuery[] = {0xAB, 0xCD, 0x03, 0x5F, 0x01, 0xDA};
constexpr uint8_t kMeasureRequest[] = {0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9};
// The long ones sum from the length byte and send the low byte first: 04+00+16+5A is 0x74, sent as
// 74 00.
constexpr uint8_t kUt171Probe[] = {0xAB, 0xCD, 0x04, 0x00, 0x16, 0x5A, 0x74, 0x00};
constexpr uint8_t kUt181Probe[] = {0xAB, 0xCD, 0x03, 0x00, 0x11, 0x14, 0x00};
constexpr uint8_t kUt880Request[] = {0xAB, 0xCD, 0x04, 0x00, 0x02, 0x00, 0x06, 0x00};
constexpr uint8_t kUt171Stream[] = {0xAB, 0xCD, 0x04, 0x00, 0x0A, 0x01, 0x0F, 0x00};
constexpr uint8_t kUt181Stream[] = {0xAB, 0xCD, 0x04, 0x00, 0x05, 0x01, 0x0A, 0x00};

const char* const kNoResponse = "No UT61+/UT161/UT171/UT181/UT880 response \xE2\x80\x94 leaving HID device";

enum class Framing { Short, Long, Ut8802 };

Framing framingOf(UnitProtocol p) {
    switch (p) {
    case UnitProtocol::Ut61Plus: return Framing::Short;
    case UnitProtocol::Ut8802: return Framing::Ut8802;
    default: return Framing::Long;
    }
}

DeviceType deviceTypeOf(UnitProtocol p) {
    return p == UnitProtocol::Ut880 || p == UnitProtocol::Ut8802 ? DeviceType::UnitUt880 : DeviceType::UnitDmm;
}

bool contains(const std::string& s, const char* k) { return s.find(k) != std::string::npos; }

// A status reply of the UT61+ family that carries nothing.
bool isAckPayload(const std::vector<uint8_t>& p) { return p.size() == 2 && p[0] == 0xFF; }

// The receive side of one bridge session.
struct Link {
    gp::hid::Device& device;
    UnitBridge bridge;
    uint8_t rx[kUnitRxCapacity];
    size_t rxLength = 0;
    // Rewritten by each successful take, so a payload must be examined before the next one is
    // taken.
    std::vector<uint8_t> payload;

    bool send(const uint8_t* bytes, size_t n) { return unitWriteUart(device, bridge, bytes, n); }
    bool poll(int budgetMs) { return unitPollReads(device, bridge, rx, rxLength, budgetMs); }

    // Takes the next frame of the framing into `payload` (all 8 bytes for
    // UT8802 frames).
    bool take(Framing f) {
        if (f == Framing::Short) return unitTakeFrame(rx, rxLength, payload);
        if (f == Framing::Long) return ut880TakeFrame(rx, rxLength, payload);
        uint8_t frame[8];
        if (!ut8802TakeFrame(rx, rxLength, frame)) return false;
        payload.assign(frame, frame + 8);
        return true;
    }
};

struct ProbeResult {
    bool found = false;
    UnitProtocol protocol = UnitProtocol::Ut61Plus;
    std::string name;
};

// Stage 3 and 4 candidates: a model name reply, else a reading of the family.
std::string ut17xCandidate(const std::vector<uint8_t>& p, bool ut181Stage) {
    // A name reply holds two leading bytes and 11 name characters, hence the 13. The name goes
    // back even if it is another model or empty; the caller decides.
    if (p.size() >= 13 && p[0] == 0x72 && (p[1] == 0x11 || p[1] == 0x16)) return unitSanitizeName(p.data() + 2, 11);
    // Each minimum size reaches just past a field the decoder reads: 11 for the UT171 unit code at
    // 10, 19 for the UT181 unit text at 11..18. A valid reading shows the family but not the exact
    // model, so a fixed name is returned.
    if (!ut181Stage && p.size() >= 11 && p[0] == 0x02 && ut171ParseMeasurement(p.data(), p.size()).valid)
        return "UT171";
    if (ut181Stage && p.size() >= 19 && p[0] == 0x02 && ut181ParseMeasurement(p.data(), p.size()).valid)
        return "UT181";
    return {};
}

// Tries the protocols one after another, each stage with its own time limit and framing. The first
// stage whose examiner accepts a frame fills the result; the limits add up to 4.7 s when nothing
// answers.
class Probe {
public:
    Probe(Link& link, const std::atomic<bool>& running) : link_(link), running_(running) {}

    ProbeResult run() {
        ProbeResult r;
        link_.rxLength = 0;
        if (stage(kNameQuery, sizeof kNameQuery, 900, Framing::Short, [&](const std::vector<uint8_t>& p) {
                // Refusing a frame does not end the stage: after a status reply or an unknown name
                // it waits on for the next frame.
                if (isAckPayload(p)) return false;
                const std::string name = unitSanitizeName(p.data(), p.size());
                const std::string u = gp::ascii::upper(name);
                if (!contains(u, "UT161") && !contains(u, "UT61") && !contains(u, "UT60") && !contains(u, "UT202"))
                    return false;
                r = {true, UnitProtocol::Ut61Plus, name};
                return true;
            }))
            return r;
        if (stage(kMeasureRequest, sizeof kMeasureRequest, 700, Framing::Short, [&](const std::vector<uint8_t>& p) {
                if (isAckPayload(p) || !unitParseMeasurement(p.data(), p.size()).valid) return false;
                r = {true, UnitProtocol::Ut61Plus, "UNI-T"};
                return true;
            }))
            return r;
        // The framing changes from short to long here, so bytes left from the short stages are
        // dropped rather than scanned as long frames.
        link_.rxLength = 0;
        if (stage(kUt171Probe, sizeof kUt171Probe, 700, Framing::Long, [&](const std::vector<uint8_t>& p) {
                const std::string c = ut17xCandidate(p, false);
                const std::string u = gp::ascii::upper(c);
                if (c.empty() || !(contains(u, "UT181") || contains(u, "UT171") || contains(u, "UT17"))) return false;
                // The name decides, not the request: a meter answering the UT171 probe with a
                // UT181 name is treated as a UT181.
                r = {true, contains(u, "UT181") ? UnitProtocol::Ut181 : UnitProtocol::Ut171, c};
                return true;
            }))
            return r;
        // The buffer is kept, as the framing is the same and a reply cut off by the previous time
        // limit can still be completed and examined.
        if (stage(kUt181Probe, sizeof kUt181Probe, 700, Framing::Long, [&](const std::vector<uint8_t>& p) {
                const std::string c = ut17xCandidate(p, true);
                const std::string u = gp::ascii::upper(c);
                if (c.empty() || !(contains(u, "UT181") || contains(u, "UT171"))) return false;
                r = {true, contains(u, "UT181") ? UnitProtocol::Ut181 : UnitProtocol::Ut171, c};
                return true;
            }))
            return r;
        link_.rxLength = 0;
        if (stage(kUt880Request, sizeof kUt880Request, 900, Framing::Long, [&](const std::vector<uint8_t>& p) {
                // Ten bytes are the least that hold the float at 6..9. The reading itself is not
                // decoded here, and the model name is fixed.
                if (p.size() < 10 || p[0] != 0x02) return false;
                r = {true, UnitProtocol::Ut880, "UT8804E"};
                return true;
            }))
            return r;
        link_.rxLength = 0;
        // Nothing is sent: the stage only listens, and one frame with a good checksum is enough.
        if (stage(nullptr, 0, 800, Framing::Ut8802, [&](const std::vector<uint8_t>&) {
                r = {true, UnitProtocol::Ut8802, "UT8802"};
                return true;
            }))
            return r;
        return {};
    }

private:
    template <class Examine>
    bool stage(const uint8_t* request, size_t n, int deadlineMs, Framing framing, Examine&& examine) {
        // A failed write is not reported; it shows up as a stage that finds nothing.
        if (request) link_.send(request, n);
        const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
        while (running_.load() && Clock::now() < deadline) {
            if (!link_.poll(50)) return false;
            while (link_.take(framing))
                if (examine(link_.payload)) return true;
        }
        return false;
    }

    Link& link_;
    const std::atomic<bool>& running_;
};

// The reading in a payload of the connected protocol.
UnitReading decode(UnitProtocol protocol, const std::vector<uint8_t>& p) {
    switch (protocol) {
    case UnitProtocol::Ut61Plus: return isAckPayload(p) ? UnitReading{} : unitParseMeasurement(p.data(), p.size());
    case UnitProtocol::Ut171: return ut171ParseMeasurement(p.data(), p.size());
    case UnitProtocol::Ut181: return ut181ParseMeasurement(p.data(), p.size());
    case UnitProtocol::Ut880: return ut880ParseMeasurement(p.data(), p.size());
    case UnitProtocol::Ut8802: return p.size() == 8 ? ut8802ParseMeasurement(p.data()) : UnitReading{};
    }
    return {};
}

// The request of the protocol while connected, and its period.
struct Polling {
    const uint8_t* request = nullptr;
    size_t length = 0;
    std::chrono::nanoseconds period{0};
};

// Measurement requests go out every 200 ms; stream starts are renewed every 2 s.
constexpr std::chrono::nanoseconds kRequestPeriod = std::chrono::milliseconds(200);
constexpr std::chrono::nanoseconds kStreamRenewPeriod = std::chrono::seconds(2);

Polling pollingOf(UnitProtocol p) {
    switch (p) {
    case UnitProtocol::Ut61Plus: return {kMeasureRequest, sizeof kMeasureRequest, kRequestPeriod};
    case UnitProtocol::Ut880: return {kUt880Request, sizeof kUt880Request, kRequestPeriod};
    case UnitProtocol::Ut171: return {kUt171Stream, sizeof kUt171Stream, kStreamRenewPeriod};
    case UnitProtocol::Ut181: return {kUt181Stream, sizeof kUt181Stream, kStreamRenewPeriod};
    // UT8802 is only listened to: the null request turns sending off in the loop, and the zero
    // period goes unused.
    case UnitProtocol::Ut8802: break;
    }
    return {};
}

// A model name goes into the comma-separated device id: no commas in it.
std::string idSafe(std::string name) {
    std::replace(name.begin(), name.end(), ',', '_');
    return name;
}

}  // namespace

const gp::WorkerThreadLines UnitHidThread::kThreadLines{"Thread started", "Thread exited",
    [](std::string_view text) { unitLog(text); }};

int64_t UnitHidThread::runPass(std::atomic<bool>& connected) {
    setStatus(WorkerStatus::Scanning);
    gp::hid::Opened opened = gp::hid::openFirst([](const gp::hid::DeviceInfo& d) { return unitBridgeFor(d) != nullptr; });
    if (!opened.device) return idleFor(2000);
    const UnitBridgeInfo& bridge = *unitBridgeFor(opened.info);
    // From here on, each way out goes through closeBridge; otherwise the flag would stay set and
    // unitHidMeterPresent would go on reporting a meter.
    g_unit_hid_session.store(true);
    unitLog(std::string("Found HID ") + bridge.logName);
    auto closeBridge = [&] {
        opened.device.reset();
        g_unit_hid_session.store(false);
    };
    if (!running.load() || connected.load()) {
        closeBridge();
        return idleFor(0);
    }
    if (bridge.bridge == UnitBridge::Cp2110) unitSetupCp2110(*opened.device);
    pauseMs(100);

    Link link{*opened.device, bridge.bridge};
    const ProbeResult found = Probe(link, running).run();
    if (!found.found || !running.load()) {
        unitLog.error(kNoResponse);
        closeBridge();
        return idleFor(2000);
    }
    // The probe takes seconds; another source may have connected meanwhile.
    if (!gp::takeDeviceFlag(connected)) {
        unitLog("Another source holds the device - leaving HID device");
        closeBridge();
        return idleFor(1000);
    }
    const std::string name = found.name.empty() ? "UNI-T" : idSafe(found.name);
    unitLog("Connected to " + name);
    announceConnection(deviceTypeOf(found.protocol), kUnitIdPrefix + name + ",,0", bridge.portLabel);

    const Polling polling = pollingOf(found.protocol);
    const Framing framing = framingOf(found.protocol);
    const bool streamed = found.protocol == UnitProtocol::Ut171 || found.protocol == UnitProtocol::Ut181;
    // Stream protocols are started at once and first renewed 2 s later. For those polled by
    // request the timer is put 200 ms back, so a request is already due on the first turn of the
    // loop.
    auto timer = Clock::now();
    if (streamed) {
        link.send(polling.request, polling.length);
    } else {
        timer -= std::chrono::milliseconds(200);
    }
    gp::ReadingWatch watch;
    watch.start();
    while (running.load()) {
        watch.check(unitLog);
        if (polling.request && Clock::now() - timer >= polling.period) {
            if (!link.send(polling.request, polling.length)) {
                unitLog.error("Write error: " + link.device.lastError());
                unitLog.error("Write failed \xE2\x80\x94 disconnect");
                break;
            }
            // Counted from the finished write, so a slow one delays the next instead of causing a
            // burst.
            timer = Clock::now();
        } else if (!polling.request) {
            timer = Clock::now();
        }
        // The 40 ms budget also bounds how late a stop or a due request is noticed; a request due
        // at 200 ms may go out at about 240 ms.
        if (!link.poll(40)) {
            unitLog.error("Read error: " + link.device.lastError());
            unitLog.error("Read error \xE2\x80\x94 disconnect");
            break;
        }
        // One poll can bring several frames, so the buffer is emptied of complete ones; an
        // incomplete one stays for the next poll.
        while (link.take(framing)) {
            const UnitReading r = decode(found.protocol, link.payload);
            if (!r.valid) continue;
            watch.reading();
            // lastValue keeps an overload's sign; the queue gets +infinity.
            state_.lastValue.store(r.value);
            gp::publishReading(state_, queue_,
                               makeReading(r.overload ? std::numeric_limits<double>::infinity() : r.value, r.mode),
                               {.lastValue = false});
        }
    }

    closeBridge();
    unitLog("Disconnected");
    endConnection(connected);
    return 2000;
}
